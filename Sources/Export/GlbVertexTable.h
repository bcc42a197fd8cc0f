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
#include <span>
#include <vector>

namespace Korvane {

// A stored vertex and, at the same time, its de-duplication key: equal only when all eight
// values are bit-identical (so +0.0 and -0.0 differ).
struct GlbVertex {
  double px = 0.0, py = 0.0, pz = 0.0;  // host frame, metres
  float nx = 0.0f, ny = 0.0f, nz = 1.0f;  // unit length or (0, 0, 1)
  float u = 0.0f, v = 0.0f;               // finite
};

class GlbVertexTable {
 public:
  // For each key in order, the number of the vertex in `vertices` bit-identical to it,
  // written to numbers[i]; a key without one is appended to `vertices` first, so numbers
  // follow first appearance. `vertices` is the array this table has indexed from the start
  // and must stay below 2^32 - 1 vertices.
  void FindOrAppend(std::span<const GlbVertex> keys, std::vector<GlbVertex>& vertices, std::uint32_t* numbers);
  // Room for `count` vertices in all without passing the load limit, so that a mesh whose
  // size is known sizes the table once.
  void MakeRoom(std::uint64_t count);

 private:
  std::uint32_t FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash, std::vector<GlbVertex>& vertices);
  void MoveTo(std::size_t count);

  // Per slot: 0 when free, else the vertex's 32 hash bits above its number plus one.
  std::vector<std::uint64_t> slots_;
};

}  // namespace Korvane
