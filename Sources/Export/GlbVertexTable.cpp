#include "Export/GlbVertexTable.h"

#include <algorithm>
#include <cstring>

namespace Korvane {

namespace {

// The eight values lie back to back from the first byte; the tail padding is not part of
// the key.
constexpr std::size_t kKeyBytes = offsetof(GlbVertex, v) + sizeof(float);
static_assert(offsetof(GlbVertex, nx) == 3 * sizeof(double) && kKeyBytes == 44, "GlbVertex's values must be packed");

constexpr std::size_t kFirstSlotCount = 16;
// Slot positions come from 32 hash bits, which bounds the table at 2^32 slots: still more
// than there are vertex numbers, so a free slot always remains.
constexpr std::uint64_t kMaxSlotCount = std::uint64_t(1) << 32;
// Keys hashed and prefetched together before their lookups run: about as many cache misses
// as a core keeps under way.
constexpr std::size_t kBatch = 16;

std::uint64_t SlotOf(std::uint32_t hash, std::uint32_t number) {
  return (std::uint64_t(hash) << 32) | (std::uint64_t(number) + 1);
}
std::uint32_t HashIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::uint32_t NumberIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }

bool SameKey(const GlbVertex& a, const GlbVertex& b) { return std::memcmp(&a, &b, kKeyBytes) == 0; }

}  // namespace

void GlbVertexTable::FindOrAppend(std::span<const GlbVertex> keys, GlbVertices& vertices, std::uint32_t* numbers) {
  // Room first: the prefetched slots are those of the table the lookups will read.
  MakeRoom(std::uint64_t(vertices.size()) + keys.size());
  for (std::size_t first = 0; first < keys.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - first);
    // The batch's keys are hashed together and their slots prefetched before any lookup.
    std::uint32_t hashes[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = HashOf(keys[first + i]);
      Prefetch(hashes[i]);
    }
    FindOrAppend(keys.subspan(first, n), hashes, vertices, numbers + first);
  }
}

void GlbVertexTable::FindOrAppend(std::span<const GlbVertex> keys, const std::uint32_t* hashes, GlbVertices& vertices,
                                  std::uint32_t* numbers) {
  MakeRoom(std::uint64_t(vertices.size()) + keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = FindOrAppendInSlots(keys[i], hashes[i], vertices);
}

void GlbVertexTable::MakeRoom(std::uint64_t count) {
  std::uint64_t wanted = slots_.empty() ? kFirstSlotCount : slots_.size();
  while (4 * count > 3 * wanted && wanted < kMaxSlotCount) wanted *= 2;
  if (wanted != slots_.size()) MoveTo(static_cast<std::size_t>(wanted));
}

std::uint32_t GlbVertexTable::FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash,
                                                  GlbVertices& vertices) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t held = slots_[at];
    if (held == 0) {
      const auto number = static_cast<std::uint32_t>(vertices.size());
      vertices.push_back(key);
      slots_[at] = SlotOf(hash, number);
      return number;
    }
    if (HashIn(held) == hash && SameKey(vertices[NumberIn(held)], key)) return NumberIn(held);
  }
}

// Moves every slot to its place in a table of `count` slots, in the order of the old slots:
// the hash each slot keeps gives the place without reading a vertex.
void GlbVertexTable::MoveTo(std::size_t count) {
  decltype(slots_) old(count, 0);
  old.swap(slots_);
  const std::size_t mask = count - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t at = HashIn(slot) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace Korvane
