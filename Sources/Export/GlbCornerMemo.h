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
    // A few words pick the entry; the full comparison decides.
    const std::uint64_t mixed = Bits(position[0]) ^ RotateLeft(Bits(position[1]), 21) ^
                                RotateLeft(Bits(position[2]), 42) ^ RotateLeft(Bits(normal[0]), 11);
    return Corner{position, normal, uv, static_cast<std::size_t>((mixed * 0x9e3779b97f4a7c15ull) >> (64 - kEntryBits))};
  }

  // The vertex number remembered for `corner` in `material`, or the lookup it waits for.
  Held Find(const Corner& corner, std::int32_t material, std::uint32_t& value) const {
    if (entries_.empty()) return Held::kNothing;
    const Entry& held = entries_[corner.entry];
    if (held.material != material || !SameValues(held, corner)) return Held::kNothing;
    value = held.value;
    return held.pending ? Held::kPending : Held::kNumber;
  }

  void Remember(const Corner& corner, std::int32_t material, std::uint32_t number) {
    Put(corner, material, number, false);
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
  // 4096 entries of 80 bytes: within a core's second-level cache.
  static constexpr int kEntryBits = 12;
  struct Entry {
    double values[8];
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
  static bool SameValues(const Entry& entry, const Corner& corner) {
    return std::memcmp(entry.values, corner.position, 3 * sizeof(double)) == 0 &&
           std::memcmp(entry.values + 3, corner.normal, 3 * sizeof(double)) == 0 &&
           std::memcmp(entry.values + 6, corner.uv, 2 * sizeof(double)) == 0;
  }
  void Put(const Corner& corner, std::int32_t material, std::uint32_t value, bool pending) {
    if (entries_.empty()) entries_.resize(std::size_t(1) << kEntryBits);
    Entry& entry = entries_[corner.entry];
    std::memcpy(entry.values, corner.position, 3 * sizeof(double));
    std::memcpy(entry.values + 3, corner.normal, 3 * sizeof(double));
    std::memcpy(entry.values + 6, corner.uv, 2 * sizeof(double));
    entry.material = material;
    entry.value = value;
    entry.pending = pending;
  }

  std::vector<Entry> entries_;  // allocated on first use
};

}  // namespace Korvane
