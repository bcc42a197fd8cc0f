#pragma once
// The de-duplication index over one material's vertices: open addressing with linear
// probing, each 64-bit slot holding 32 bits of a vertex's hash and its number in the
// material's vertex array; it doubles before it is half full. In front of it a small
// direct-mapped cache of recently used numbers answers most repeats of a corner without
// touching the large table. Single-threaded, like the builder that owns it.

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
  std::uint32_t FindOrAppendOne(const GlbVertex& key, std::uint64_t hash, std::vector<GlbVertex>& vertices);
  std::uint32_t FindOrAppendInSlots(const GlbVertex& key, std::uint64_t hash, std::vector<GlbVertex>& vertices);
  void Grow();

  std::vector<std::uint64_t> slots_;   // hash >> 32 in the high half, number + 1 in the low; 0 when free
  std::vector<std::uint32_t> recent_;  // number + 1 of the vertex last met at each hash residue; 0 for none
};

}  // namespace Korvane
