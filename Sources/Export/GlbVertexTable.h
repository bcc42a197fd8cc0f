#pragma once
// The de-duplication index over one material's vertices: an open-addressing table with
// linear probing that doubles before it is three quarters full. Per slot a control byte
// (free, or seven bits of the vertex's hash), so probing reads one dense byte array and
// touches a vertex only on a likely match, and the vertex number. Keys are looked up in
// batches whose slots are prefetched together, so that many of the table's cache misses
// are under way at once. Single-threaded, like the builder that owns it.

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

 private:
  // Room for `count` vertices in all without passing the load limit.
  void MakeRoom(std::size_t count, const std::vector<GlbVertex>& vertices);
  std::uint32_t FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash, std::vector<GlbVertex>& vertices);
  void Grow(const std::vector<GlbVertex>& vertices);

  std::vector<std::uint8_t> control_;   // per slot
  std::vector<std::uint32_t> numbers_;  // per slot: the vertex it holds
};

}  // namespace Korvane
