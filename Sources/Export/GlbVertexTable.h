#pragma once
// The de-duplication index over one material's vertices. The six vertices last found or
// appended are tried first: neighbouring triangles share corners, so most repeats end
// there. Other keys go to an open-addressing table with linear probing that doubles before
// it is half full: a control byte per slot (free, or seven bits of the vertex's hash), so
// probing reads one dense byte array and touches a vertex only on a likely match; the
// vertex number per slot; and per vertex the 32 hash bits its slot comes from, so growing
// never rereads a vertex. Single-threaded, like the builder that owns it.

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
  static constexpr int kRecent = 6;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // never a vertex number

  bool FindRecent(const GlbVertex& key, const std::vector<GlbVertex>& vertices, std::uint32_t& number) const;
  void Remember(std::uint32_t number);
  std::uint32_t FindOrAppendInSlots(const GlbVertex& key, std::uint32_t hash, std::size_t mask,
                                    std::vector<GlbVertex>& vertices);
  void Grow();

  std::uint32_t recent_[kRecent] = {kNone, kNone, kNone, kNone, kNone, kNone};  // oldest at next_
  int next_ = 0;
  std::vector<std::uint8_t> control_;   // per slot
  std::vector<std::uint32_t> numbers_;  // per slot: the vertex it holds
  std::vector<std::uint32_t> hashes_;   // per vertex
};

}  // namespace Korvane
