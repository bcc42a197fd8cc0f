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
// Slot positions come from the 32 hash bits a slot keeps, so that growing never rereads
// a vertex; that bounds the table at 2^32 slots, still more than the vertex numbers.
constexpr std::uint64_t kMaxSlotCount = std::uint64_t(1) << 32;
// The recent cache starts once the slots outgrow the fastest caches, at a sixteenth of
// their count and at most 64 KiB.
constexpr std::size_t kRecentFromSlots = std::size_t(1) << 14;
constexpr std::size_t kMaxRecent = std::size_t(1) << 14;
// Keys hashed and prefetched together before their lookups run.
constexpr std::size_t kBatch = 4;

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

std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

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
  for (std::size_t first = 0; first < keys.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, keys.size() - first);
    std::uint64_t hashes[kBatch];
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = HashKey(keys[first + i]);
      if (!slots_.empty()) Prefetch(&slots_[TagOf(hashes[i]) & (slots_.size() - 1)]);
    }
    for (std::size_t i = 0; i < n; ++i) numbers[first + i] = FindOrAppendOne(keys[first + i], hashes[i], vertices);
  }
}

std::uint32_t GlbVertexTable::FindOrAppendOne(const GlbVertex& key, std::uint64_t hash,
                                              std::vector<GlbVertex>& vertices) {
  // At most half full after this insert, as long as the table may still grow.
  if (2 * (std::uint64_t(vertices.size()) + 1) > slots_.size() && slots_.size() < kMaxSlotCount) Grow();
  std::uint32_t* recent = recent_.empty() ? nullptr : &recent_[hash & (recent_.size() - 1)];
  if (recent != nullptr && *recent != 0 && SameKey(vertices[*recent - 1], key)) return *recent - 1;
  const std::uint32_t number = FindOrAppendInSlots(key, hash, vertices);
  if (recent != nullptr) *recent = number + 1;
  return number;
}

std::uint32_t GlbVertexTable::FindOrAppendInSlots(const GlbVertex& key, std::uint64_t hash,
                                                  std::vector<GlbVertex>& vertices) {
  const std::uint32_t tag = TagOf(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      const auto number = static_cast<std::uint32_t>(vertices.size());
      vertices.push_back(key);
      slots_[at] = (std::uint64_t(tag) << 32) | (std::uint64_t(number) + 1);
      return number;
    }
    if (TagOf(slot) == tag) {
      const auto number = static_cast<std::uint32_t>(slot) - 1;
      if (SameKey(vertices[number], key)) return number;
    }
  }
}

void GlbVertexTable::Grow() {
  std::vector<std::uint64_t> grown(slots_.empty() ? kFirstSlotCount : 2 * slots_.size());
  const std::size_t mask = grown.size() - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == 0) continue;
    std::size_t at = TagOf(slot) & mask;
    while (grown[at] != 0) at = (at + 1) & mask;
    grown[at] = slot;
  }
  slots_.swap(grown);
  if (slots_.size() >= kRecentFromSlots) recent_.assign(std::min(slots_.size() / 16, kMaxRecent), 0);
}

}  // namespace Korvane
