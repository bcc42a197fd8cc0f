#pragma once
// The model's elements in listing order (the order they were added in), each found by its
// GUID without a search, and counted by type.
//
// Every change of an element goes through the store. While a record is open, the store
// keeps each element as it was before its first change since the record began (or notes
// that it did not exist then); reverting the record puts exactly those elements back, in
// their places. That is an undo step's worth of changes without a copy of the model.
//
// An element's GUID and type never change once it is in the store.

#include "HostSim/Project/GuidIndex.h"
#include "HostSim/Project/SimElement.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace HostSim {

// The elements as they were when a record began, for those the record saw change.
class SimElementRecord {
 public:
  bool Empty() const { return before_.empty(); }

 private:
  friend class SimElementStore;
  struct Before {
    std::optional<SimElement> element;  // nothing: the element did not exist
    std::uint64_t key = 0;              // its place in the listing order
  };
  std::unordered_map<API_Guid, Before, GuidHash> before_;
};

class SimElementStore {
 public:
  // Read like a vector, in listing order.
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const SimElement* begin() const { return items_.data(); }
  const SimElement* end() const { return items_.data() + items_.size(); }
  const SimElement& front() const { return items_.front(); }
  const SimElement& back() const { return items_.back(); }
  const SimElement& operator[](std::size_t i) const { return items_[i]; }

  const SimElement* Find(const API_Guid& guid) const;
  // As Find, for a change through the pointer: an open record keeps the element first.
  SimElement* FindForChange(const API_Guid& guid);
  std::size_t CountOf(API_ElemTypeID type) const;

  // Adds the element last; its GUID must be new to the store. Answers the stored element.
  SimElement& Append(SimElement element);
  // Removes the elements with these GUIDs (unknown ones are ignored); the rest keep their order.
  void Remove(const GuidSet& guids);
  void clear();

  // Opens a new record (an open one is dropped), closes it, reopens a closed one.
  void StartRecord();
  SimElementRecord StopRecord();
  void ResumeRecord(SimElementRecord record);
  // Puts back every element of the record as it was (no record may be open).
  void Revert(SimElementRecord record);
  // Whether an element of the record now differs from what it was, by the comparison given.
  bool Differs(const SimElementRecord& record,
               const std::function<bool(const SimElement&, const SimElement&)>& same) const;

 private:
  std::optional<std::size_t> PositionOf(const API_Guid& guid) const;
  void Note(const API_Guid& guid, const std::optional<std::size_t>& position);
  // Drops the elements at the marked positions in one pass and renumbers the rest.
  void Compact(const std::vector<bool>& drop, std::size_t first);
  // Puts elements back by listing key in one merge pass.
  void Merge(std::vector<std::pair<std::uint64_t, SimElement>> back);
  void Reindex(std::size_t from);
  void Count(API_ElemTypeID type, int delta);

  std::vector<SimElement> items_;
  std::vector<std::uint64_t> keys_;  // ascending: the listing order
  GuidIndex index_;
  std::unordered_map<API_ElemTypeID, std::size_t> counts_;
  std::uint64_t nextKey_ = 1;
  std::optional<SimElementRecord> record_;
};

}  // namespace HostSim
