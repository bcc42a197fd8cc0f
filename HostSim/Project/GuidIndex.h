#pragma once
// A GUID -> position table for the model's elements: open addressing with linear probing,
// at most half full, so a lookup usually reads one slot. The null GUID is not a key.

#include "Platform/Host/ElementCalls.h"

#include <cstddef>
#include <optional>
#include <unordered_set>
#include <vector>

namespace HostSim {

struct GuidHash {
  std::size_t operator()(const API_Guid& guid) const;
};
using GuidSet = std::unordered_set<API_Guid, GuidHash>;

class GuidIndex {
 public:
  std::optional<std::size_t> Find(const API_Guid& guid) const;
  // Adds the GUID or moves it to another position.
  void Set(const API_Guid& guid, std::size_t position);
  void Erase(const API_Guid& guid);
  void Clear();

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  struct Slot {
    API_Guid guid;
    std::size_t position = kEmpty;
  };
  std::size_t Home(const API_Guid& guid) const { return GuidHash{}(guid) & (slots_.size() - 1); }
  void Grow();

  std::vector<Slot> slots_;  // a power of two long, or empty
  std::size_t used_ = 0;
};

}  // namespace HostSim
