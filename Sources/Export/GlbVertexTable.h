#pragma once
// The de-duplication index over one material's vertices: an open-addressing table with
// linear probing that doubles before it is three quarters full, or grows at once to the size
// a caller announces. A slot is one word: 32 bits of the vertex's hash beside its number, so
// a probe reads one cache line, touches a vertex only when all 32 bits match, and growing
// never reads a vertex again. Keys are looked up in
// batches whose slots are prefetched together, so that many of the table's cache misses are
// under way at once. Single-threaded, like the builder that owns it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Export/GlbHash.h"
#include "Platform/OS/LargePages.h"

namespace Korvane {

// A stored vertex and, at the same time, its de-duplication key: equal only when all eight
// values are bit-identical (so +0.0 and -0.0 differ).
struct GlbVertex {
  double px = 0.0, py = 0.0, pz = 0.0;  // host frame, metres
  float nx = 0.0f, ny = 0.0f, nz = 1.0f;  // unit length or (0, 0, 1)
  float u = 0.0f, v = 0.0f;               // finite
};

// A material's vertices: grown to millions and written once, so on large pages.
using GlbVertices = std::vector<GlbVertex, Platform::OS::LargePageAllocator<GlbVertex>>;

class GlbVertexTable {
 public:
  // For each key in order, the number of the vertex in `vertices` bit-identical to it,
  // written to numbers[i]; a key without one is appended to `vertices` first, so numbers
  // follow first appearance. `vertices` is the array this table has indexed from the start
  // and must stay below 2^32 - 1 vertices.
  void FindOrAppend(std::span<const GlbVertex> keys, GlbVertices& vertices, std::uint32_t* numbers);
  // The same, with hashes[i] = HashOf(keys[i]) worked out by the caller.
  void FindOrAppend(std::span<const GlbVertex> keys, const std::uint32_t* hashes, GlbVertices& vertices,
                    std::uint32_t* numbers);
  // The 32 bits a key's place in the table and its tag in a slot come from: five 64-bit
  // words and one 32-bit word of the key, mixed in pairs by independent multiplications.
  static std::uint32_t HashOf(const GlbVertex& key) {
    const std::uint64_t a = FoldedMultiply(WordAt<std::uint64_t>(key, 0) ^ 0xa0761d6478bd642full,
                                           WordAt<std::uint64_t>(key, 8) ^ 0xe7037ed1a0b428dbull);
    const std::uint64_t b = FoldedMultiply(WordAt<std::uint64_t>(key, 16) ^ 0x8ebc6af09c88c6e3ull,
                                           WordAt<std::uint64_t>(key, 24) ^ 0x589965cc75374cc3ull);
    const std::uint64_t c = FoldedMultiply(WordAt<std::uint64_t>(key, 32) ^ 0x1d8e4e27c47d124full,
                                           WordAt<std::uint32_t>(key, 40) ^ 0x9e3779b97f4a7c15ull);
    return static_cast<std::uint32_t>(FoldedMultiply(a ^ 0xd6e8feb86659fd93ull, b ^ c ^ 0xbf58476d1ce4e5b9ull) >> 32);
  }
  // Starts reading the slot a key of this hash is looked for at first, so that a caller can
  // have many keys' slots on their way long before it looks the keys up.
  void Prefetch(std::uint32_t hash) const {
#if defined(__GNUC__)
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
#else
    (void)hash;
#endif
  }
  // Room for `count` vertices in all without passing the load limit, so that a mesh whose
  // size is known sizes the table once.
  void MakeRoom(std::uint64_t count);

 private:
  template <typename Word>
  static Word WordAt(const GlbVertex& key, std::size_t offset) {
    Word word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&key) + offset, sizeof word);
    return word;
  }

  std::uint32_t FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash, GlbVertices& vertices);
  void MoveTo(std::size_t count);

  // Per slot: 0 when free, else the vertex's 32 hash bits above its number plus one.
  std::vector<std::uint64_t, Platform::OS::LargePageAllocator<std::uint64_t>> slots_;
};

}  // namespace Korvane
