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

// The full 128-bit product folded onto 64 bits: every bit of either factor reaches every
// bit of the result.
std::uint64_t FoldedMultiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;
  const Wide product = Wide(a) * b;
  return std::uint64_t(product) ^ std::uint64_t(product >> 64);
#else
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh, high = aHigh * bHigh;
  const std::uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu)) >> 32;
  const std::uint64_t productLow = low + (middle1 << 32) + (middle2 << 32);
  const std::uint64_t productHigh = high + (middle1 >> 32) + (middle2 >> 32) + carry;
  return productLow ^ productHigh;
#endif
}

template <typename Word>
Word WordAt(const GlbVertex& key, std::size_t offset) {
  Word word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&key) + offset, sizeof word);
  return word;
}

// Five 64-bit words and one 32-bit word of the key, mixed in pairs by independent
// multiplications.
std::uint64_t HashKey(const GlbVertex& key) {
  const std::uint64_t a = FoldedMultiply(WordAt<std::uint64_t>(key, 0) ^ 0xa0761d6478bd642full,
                                         WordAt<std::uint64_t>(key, 8) ^ 0xe7037ed1a0b428dbull);
  const std::uint64_t b = FoldedMultiply(WordAt<std::uint64_t>(key, 16) ^ 0x8ebc6af09c88c6e3ull,
                                         WordAt<std::uint64_t>(key, 24) ^ 0x589965cc75374cc3ull);
  const std::uint64_t c = FoldedMultiply(WordAt<std::uint64_t>(key, 32) ^ 0x1d8e4e27c47d124full,
                                         WordAt<std::uint32_t>(key, 40) ^ 0x9e3779b97f4a7c15ull);
  return FoldedMultiply(a ^ 0xd6e8feb86659fd93ull, b ^ c ^ 0xbf58476d1ce4e5b9ull);
}

// The 32 bits a vertex's slot position (the low bits) and control byte (the top seven)
// come from. Only tables beyond 2^25 slots use some bits for both.
std::uint32_t SlotHash(const GlbVertex& key) { return static_cast<std::uint32_t>(HashKey(key) >> 32); }

constexpr std::uint8_t kFree = 0;
std::uint8_t ControlOf(std::uint32_t hash) { return static_cast<std::uint8_t>(0x80 | (hash >> 25)); }

bool SameKey(const GlbVertex& a, const GlbVertex& b) { return std::memcmp(&a, &b, kKeyBytes) == 0; }

void Prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace

void GlbVertexTable::FindOrAppend(std::span<const GlbVertex> keys, std::vector<GlbVertex>& vertices,
                                  std::uint32_t* numbers) {
  MakeRoom(vertices.size() + keys.size(), vertices);
  const std::size_t mask = control_.size() - 1;
  for (std::size_t first = 0; first < keys.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - first);
    // The batch's keys are hashed together and their slots prefetched before any lookup.
    std::uint32_t hashes[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = SlotHash(keys[first + i]);
      Prefetch(&control_[hashes[i] & mask]);
      Prefetch(&numbers_[hashes[i] & mask]);
    }
    for (std::size_t i = 0; i < n; ++i) numbers[first + i] = FindOrAppendInSlots(keys[first + i], hashes[i], vertices);
  }
}

void GlbVertexTable::MakeRoom(std::size_t count, const std::vector<GlbVertex>& vertices) {
  while (4 * std::uint64_t(count) > 3 * std::uint64_t(control_.size()) && control_.size() < kMaxSlotCount) {
    Grow(vertices);
  }
}

std::uint32_t GlbVertexTable::FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash,
                                                  std::vector<GlbVertex>& vertices) {
  const std::size_t mask = control_.size() - 1;
  const std::uint8_t control = ControlOf(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint8_t held = control_[at];
    if (held == kFree) {
      const auto number = static_cast<std::uint32_t>(vertices.size());
      vertices.push_back(key);
      control_[at] = control;
      numbers_[at] = number;
      return number;
    }
    if (held == control && SameKey(vertices[numbers_[at]], key)) return numbers_[at];
  }
}

// Rehashes every vertex, a batch at a time with the batch's slots prefetched: the table
// grows a logarithmic number of times, so this costs less than keeping each vertex's hash.
void GlbVertexTable::Grow(const std::vector<GlbVertex>& vertices) {
  const std::size_t count = control_.empty() ? kFirstSlotCount : 2 * control_.size();
  control_.assign(count, kFree);
  numbers_.resize(count);
  const std::size_t mask = count - 1;
  for (std::size_t first = 0; first < vertices.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, vertices.size() - first);
    std::uint32_t hashes[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = SlotHash(vertices[first + i]);
      Prefetch(&control_[hashes[i] & mask]);
      Prefetch(&numbers_[hashes[i] & mask]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t at = hashes[i] & mask;
      while (control_[at] != kFree) at = (at + 1) & mask;
      control_[at] = ControlOf(hashes[i]);
      numbers_[at] = static_cast<std::uint32_t>(first + i);
    }
  }
}

}  // namespace Korvane
