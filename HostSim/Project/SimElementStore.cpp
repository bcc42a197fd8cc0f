/*
 * Keeps elements in a vector with a parallel vector of ascending keys, an index from GUID to
 * position and a count for each type. Changes update these together, and any shift of positions
 * ends in Reindex. Changing calls pass through Note first, which stores an element's earlier state
 * in the open record. Revert later uses the keys to tell whether an element is still the same
 * entry and where a removed one belongs.
 */
#include "HostSim/Project/SimElementStore.h"

#include <algorithm>

namespace HostSim {
std::optional<std::size_t> SimElementStore::PositionOf(const API_Guid& guid) const {
  return index_.Find(guid);
}

// The pointer leads into the vector, so a later Append, Remove, clear or Revert may invalidate it.
const SimElement* SimElementStore::Find(const API_Guid& guid) const {
  const std::optional<std::size_t> position = PositionOf(guid);
  return position ? &items_[*position] : nullptr;
}

SimElement* SimElementStore::FindForChange(const API_Guid& guid) {
  const std::optional<std::size_t> position = PositionOf(guid);
  if (!position) return nullptr;
  // Must come before the pointer is handed out, as the caller's changes through it are not seen
  // here.
  Note(guid, position);
  return &items_[*position];
}

std::size_t SimElementStore::CountOf(API_ElemTypeID type) const {
  const auto it = counts_.find(type);
  return it == counts_.end() ? 0 : it->second;
}

void SimElementStore::Count(API_ElemTypeID type, int delta) {
  std::size_t& count = counts_[type];
  if (delta > 0) {
    count += static_cast<std::size_t>(delta);
  } else {
    // Stops at zero, because the unsigned count would otherwise wrap round to a huge number.
    count -= std::min(count, static_cast<std::size_t>(-delta));
  }
}

void SimElementStore::Note(const API_Guid& guid, const std::optional<std::size_t>& position) {
  if (!record_) return;
  // An entry without an element means the GUID was new. If an element is appended and then changed
  // within one record, that first entry stays, so Revert simply drops the element.
  const auto [it, fresh] = record_->before_.try_emplace(guid);
  if (!fresh || !position) return;  // the first state seen is the one kept
  it->second.element = items_[*position];
  it->second.key = keys_[*position];
}

SimElement& SimElementStore::Append(SimElement element) {
  Note(element.guid, std::nullopt);
  Count(element.type, 1);
  // The size before the push is the new element's position. The GUID and type are read before the
  // element is moved from.
  index_.Set(element.guid, items_.size());
  keys_.push_back(nextKey_++);
  items_.push_back(std::move(element));
  return items_.back();
}

void SimElementStore::Remove(const GuidSet& guids) {
  // Positions are only marked in the loop and stay valid until the single Compact at the end.
  std::vector<bool> drop(items_.size(), false);
  std::size_t first = items_.size();
  for (const API_Guid& guid : guids) {
    const std::optional<std::size_t> position = PositionOf(guid);
    if (!position) continue;
    Note(guid, position);
    drop[*position] = true;
    first = std::min(first, *position);
  }
  if (first < items_.size()) Compact(drop, first);
}

void SimElementStore::clear() {
  // The key counter is not reset afterwards, so elements put back later cannot share a key with
  // newer ones.
  for (std::size_t i = 0; i < items_.size(); ++i) Note(items_[i].guid, i);
  items_.clear();
  keys_.clear();
  index_.Clear();
  counts_.clear();
}

// With A B C D E and B and D marked, first is 1: C moves to 1, E to 2, and the tail from 3 is cut
// off.
void SimElementStore::Compact(const std::vector<bool>& drop, std::size_t first) {
  std::size_t kept = first;
  for (std::size_t i = first; i < items_.size(); ++i) {
    if (drop[i]) {
      Count(items_[i].type, -1);
      index_.Erase(items_[i].guid);
      continue;
    }
    if (kept != i) {
      items_[kept] = std::move(items_[i]);
      keys_[kept] = keys_[i];
    }
    ++kept;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
  keys_.resize(kept);
  Reindex(first);
}

// Needs a non-empty list whose keys are not in the store. With keys 1, 2, 5, 7 and 3, 6 to put
// back, start is 2 and the result is 1, 2, 3, 5, 6, 7.
void SimElementStore::Merge(std::vector<std::pair<std::uint64_t, SimElement>> back) {
  std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Everything before the first element put back stays where it is.
  const std::size_t start =
      static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), back.front().first) - keys_.begin());
  std::vector<SimElement> items;
  std::vector<std::uint64_t> keys;
  items.reserve(items_.size() - start + back.size());
  keys.reserve(items.capacity());
  std::size_t i = start, j = 0;
  while (i < items_.size() || j < back.size()) {
    if (j < back.size() && (i == items_.size() || back[j].first < keys_[i])) {
      Count(back[j].second.type, 1);
      keys.push_back(back[j].first);
      items.push_back(std::move(back[j].second));
      ++j;
    } else {
      keys.push_back(keys_[i]);
      items.push_back(std::move(items_[i]));
      ++i;
    }
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end());
  keys_.resize(start);
  items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  Reindex(start);
}

void SimElementStore::Reindex(std::size_t from) {
  for (std::size_t i = from; i < items_.size(); ++i) index_.Set(items_[i].guid, i);
}

void SimElementStore::StartRecord() { record_.emplace(); }

SimElementRecord SimElementStore::StopRecord() {
  SimElementRecord record;
  if (record_) record = std::move(*record_);
  record_.reset();
  return record;
}

void SimElementStore::ResumeRecord(SimElementRecord record) { record_ = std::move(record); }

void SimElementStore::Revert(SimElementRecord record) {
  std::vector<bool> drop(items_.size(), false);
  std::size_t first = items_.size();
  std::vector<std::pair<std::uint64_t, SimElement>> back;
  for (auto& [guid, before] : record.before_) {
    const std::optional<std::size_t> position = PositionOf(guid);
    // An equal key means the element never left, so it is restored in place. A different key means
    // it was removed and its GUID added anew: the newer one is dropped and the old one merged
    // back.
    if (position && before.element && keys_[*position] == before.key) {
      Count(items_[*position].type, -1);
      Count(before.element->type, 1);
      items_[*position] = std::move(*before.element);
      continue;
    }
    if (position) {
      drop[*position] = true;
      first = std::min(first, *position);
    }
    if (before.element) back.emplace_back(before.key, std::move(*before.element));
  }
  // Compact goes first: the marks refer to positions before the merge, and it erases GUIDs from
  // the index that Merge may set again.
  if (first < items_.size()) Compact(drop, first);
  if (!back.empty()) Merge(std::move(back));
}

bool SimElementStore::Differs(const SimElementRecord& record,
                              const std::function<bool(const SimElement&, const SimElement&)>& same) const {
  for (const auto& [guid, before] : record.before_) {
    const std::optional<std::size_t> position = PositionOf(guid);
    if (!before.element) {
      if (position) return true;
      continue;
    }
    // An element removed and added again counts as different even with equal content, since its
    // place in the order changed.
    if (!position || keys_[*position] != before.key || !same(*before.element, items_[*position])) return true;
  }
  return false;
}

}  // namespace HostSim
