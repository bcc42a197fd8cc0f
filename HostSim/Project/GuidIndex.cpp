/*
 * Maps GUIDs to positions by hashing to a home slot and walking forward, wrapping at the end,
 * until the GUID or an empty slot turns up. Set grows the table before it could pass half full, so
 * each walk meets an empty slot and ends. Erase repairs the run it breaks instead of leaving a
 * marker.
 */
#include "HostSim/Project/GuidIndex.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace HostSim {
namespace {

// splitmix64's finaliser: every input bit moves every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::size_t GuidHash::operator()(const API_Guid& guid) const {
  std::uint64_t high = 0, low = 0;
  std::memcpy(&high, guid.GetBytes().data(), 8);
  std::memcpy(&low, guid.GetBytes().data() + 8, 8);
  return static_cast<std::size_t>(Mix(high ^ Mix(low)));
}

std::optional<std::size_t> GuidIndex::Find(const API_Guid& guid) const {
  if (slots_.empty()) return std::nullopt;
  for (std::size_t i = Home(guid);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[i];
    if (slot.position == kEmpty) return std::nullopt;
    if (slot.guid == guid) return slot.position;
  }
}

void GuidIndex::Set(const API_Guid& guid, std::size_t position) {
  // With 64 slots, the 33rd Set finds 2 * 33 > 64 and doubles the table, even if it only moves a
  // known GUID.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  for (std::size_t i = Home(guid);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& slot = slots_[i];
    if (slot.position == kEmpty) {
      slot = Slot{guid, position};
      ++used_;
      return;
    }
    if (slot.guid == guid) {
      slot.position = position;
      return;
    }
  }
}

void GuidIndex::Erase(const API_Guid& guid) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Home(guid);
  while (slots_[hole].position != kEmpty && !(slots_[hole].guid == guid)) hole = (hole + 1) & mask;
  if (slots_[hole].position == kEmpty) return;
  // Shift back every later slot of the run that may sit in the hole, so no lookup stops early.
  for (std::size_t next = (hole + 1) & mask; slots_[next].position != kEmpty; next = (next + 1) & mask) {
    const std::size_t home = Home(slots_[next].guid);
    // A slot stays if its home lies after the hole, up to the slot itself. The second form covers
    // a wrapped run: hole 62, next 1, home 0 stays, while home 61 moves back.
    const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (homeAfterHole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{};
  --used_;
}

void GuidIndex::Clear() {
  slots_.clear();
  used_ = 0;
}

void GuidIndex::Grow() {
  const std::size_t size = slots_.empty() ? 64 : 2 * slots_.size();
  // Each entry is set anew because its home depends on the table's length.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.position != kEmpty) Set(slot.guid, slot.position);
  }
}

}  // namespace HostSim
