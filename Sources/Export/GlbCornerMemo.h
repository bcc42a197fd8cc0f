#pragma once
// The vertex numbers of recently given triangle corners, found again by the corner's values
// exactly as the caller passed them (position, normal and uv doubles, bit for bit). Equal
// values in every bit make the same vertex key, so a remembered number stays right for as
// long as its material keeps its vertices; a repeated corner is spared the key's conversion
// and the vertex table. An entry may also stand for a corner whose number is still being
// looked up, so that its repeats in the same batch wait for that one lookup. A
// direct-mapped cache: a newer corner takes over its entry. Single-threaded, like the
// builder that owns it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Export/GlbHash.h"

namespace Korvane {

class GlbCornerMemo {
 public:
  // One corner as given: its position, normal and uv, and the entry it lives in.
  struct Corner {
    const double* position;
    const double* normal;
    const double* uv;
    std::size_t entry;
  };

  // What an entry knows of a corner.
  enum class Held { kNothing, kNumber, kPending };

  static Corner Locate(const double position[3], const double normal[3], const double uv[2]) {
    // Five words, mixed in every bit, pick the entry; the full comparison decides.
    const std::uint64_t mixed = FoldedMultiply(Bits(position[0]) ^ RotateLeft(Bits(position[2]), 32) ^ 0xa0761d6478bd642full,
                                               Bits(position[1]) ^ RotateLeft(Bits(normal[0]), 32) ^ Bits(normal[1]) ^
                                                   0xe7037ed1a0b428dbull);
    return Corner{position, normal, uv, static_cast<std::size_t>(mixed & ((std::size_t(1) << kEntryBits) - 1))};
  }

  // Allocates the entries on first use; before Find and the calls that change an entry.
  void Prepare() {
    if (!entries_.empty()) return;
    values_.resize(std::size_t(1) << kEntryBits);
    entries_.resize(std::size_t(1) << kEntryBits);
  }

  // Starts reading `corner`'s entry, so that the entries of many corners are on their way
  // at once before any of them is found.
  void Prefetch(const Corner& corner) const {
#if defined(__GNUC__)
    __builtin_prefetch(&values_[corner.entry]);
    __builtin_prefetch(&entries_[corner.entry]);
#endif
  }

  // The vertex number remembered for `corner` in `material`, or the lookup it waits for.
  Held Find(const Corner& corner, std::int32_t material, std::uint32_t& value) const {
    const Entry& held = entries_[corner.entry];
    if (held.material != material || !SameValues(values_[corner.entry], corner)) return Held::kNothing;
    value = held.value;
    return held.pending ? Held::kPending : Held::kNumber;
  }

  // `corner` is being looked up as lookup `lookup` of the current batch.
  void RememberPending(const Corner& corner, std::int32_t material, std::uint32_t lookup) {
    Put(corner, material, lookup, true);
  }
  // Drops `corner`'s entry if it still waits for a lookup that will not finish.
  void Forget(const Corner& corner) {
    Entry& entry = entries_[corner.entry];
    if (entry.pending) entry.material = -1;
  }
  // Lookup `lookup` found `number`: its entry, unless a newer corner took it, now holds it.
  void Settle(const Corner& corner, std::uint32_t lookup, std::uint32_t number) {
    Entry& entry = entries_[corner.entry];
    if (entry.pending && entry.value == lookup) {
      entry.pending = false;
      entry.value = number;
    }
  }

 private:
  // 8192 entries: the values of each in one cache line of their own, what it holds in a
  // dense array beside them, together within a core's second-level cache.
  static constexpr int kEntryBits = 13;
  struct alignas(64) Values {
    double values[8];
  };
  struct Entry {
    std::int32_t material = -1;  // -1: empty
    std::uint32_t value = 0;     // the vertex number, or the pending lookup
    bool pending = false;
  };

  static std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  static std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }
  static bool SameValues(const Values& held, const Corner& corner) {
    return std::memcmp(held.values, corner.position, 3 * sizeof(double)) == 0 &&
           std::memcmp(held.values + 3, corner.normal, 3 * sizeof(double)) == 0 &&
           std::memcmp(held.values + 6, corner.uv, 2 * sizeof(double)) == 0;
  }
  void Put(const Corner& corner, std::int32_t material, std::uint32_t value, bool pending) {
    double* values = values_[corner.entry].values;
    std::memcpy(values, corner.position, 3 * sizeof(double));
    std::memcpy(values + 3, corner.normal, 3 * sizeof(double));
    std::memcpy(values + 6, corner.uv, 2 * sizeof(double));
    Entry& entry = entries_[corner.entry];
    entry.material = material;
    entry.value = value;
    entry.pending = pending;
  }

  // Allocated on first use, one entry of each per corner place.
  std::vector<Values> values_;
  std::vector<Entry> entries_;
};

}  // namespace Korvane
