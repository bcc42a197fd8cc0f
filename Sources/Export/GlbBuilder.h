#pragma once
// The in-memory model of one export: materials with their own de-duplicated vertices and
// triangle indices, and PNG textures, serialised by Build into one binary glTF 2.0 file.
// Filled on the host's main thread; Build may run later on a worker once the walk is done.
// Takes no lock and refers to nothing of the host.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Export/GlbVertexTable.h"

namespace Korvane {

// A material's triangle indices, on large pages like its vertices.
using GlbIndices = std::vector<std::uint32_t, Platform::OS::LargePageAllocator<std::uint32_t>>;

// A material's vertices' bounding box in the host frame, each bound the first vertex (in
// the vertices' order) that holds it, as std::min and std::max keep it; empty, it holds
// infinities.
struct GlbBounds {
  double min[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  double max[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
};

// One material and the primitive that holds its triangles.
struct GlbMaterial {
  double baseColor[4] = {1.0, 1.0, 1.0, 1.0};  // r, g, b, a
  std::int32_t texture = -1;                   // index into the textures, -1 for none
  bool alphaMask = false;                      // the texture is a cut-out
  double metallic = 0.0;
  double roughness = 0.9;
  bool doubleSided = true;
  std::string name;
  GlbVertices vertices;
  GlbIndices indices;  // three per triangle, into this material's vertices
  GlbVertexTable vertexIndex;  // de-duplicates `vertices`
  GlbBounds bounds;            // of `vertices`, grown as they are stored
};

struct GlbTexture {
  std::vector<std::uint8_t> png;
  std::string mimeType;
  std::string name;
};

// What one Build wrote, and the offset it subtracted from every position
// (x = centreX, y = centreY, z = minZ in the host frame).
struct GlbStats {
  std::int32_t triangles = 0;
  std::int32_t vertices = 0;
  std::int32_t primitives = 0;
  std::int32_t images = 0;
  std::uint64_t imageBytesWritten = 0;
  std::int32_t trianglesOffered = 0;
  std::int32_t degenerateDropped = 0;
  std::int32_t nonFiniteDropped = 0;
  double extentX = 0.0;
  double extentZ = 0.0;
  double extentY = 0.0;
  double centreX = 0.0;
  double centreY = 0.0;
  double minZ = 0.0;
};

// One corner of a mesh as AddMesh takes it: its position (x, y, z), normal (x, y, z) and
// uv (u, v).
struct GlbCorner {
  double position[3] = {};
  double normal[3] = {};
  double uv[2] = {};
};

// One triangle of a mesh: its material and its corners in order, as places in the mesh's
// corners.
struct GlbMeshTriangle {
  std::int32_t material = -1;
  std::uint32_t corners[3] = {};
};

class GlbBuilder {
 public:
  std::vector<GlbMaterial> materials;
  std::vector<GlbTexture> textures;
  std::uint64_t trianglesWritten = 0;
  std::uint64_t estimatedBytes = 0;  // running estimate of the BIN chunk
  std::int32_t trianglesOffered = 0;
  std::int32_t degenerateDropped = 0;
  std::int32_t nonFiniteDropped = 0;

  // Appends a material with the appearance of `appearance` and an empty mesh; its index.
  std::int32_t AddMaterial(const GlbMaterial& appearance);
  // -1 and nothing added for empty bytes; otherwise the new texture's index.
  std::int32_t AddTexture(std::vector<std::uint8_t> png, std::string mimeType, std::string name);
  // Corners in order; each as position x, y, z, normal x, y, z, uv u, v. True when stored.
  [[nodiscard]] bool AddTriangle(std::int32_t material, const double p0[3], const double n0[3], const double uv0[2],
                                 const double p1[3], const double n1[3], const double uv1[2], const double p2[3],
                                 const double n2[3], const double uv2[2]);
  // The triangles in order, each with the effect and result AddTriangle would give it with
  // its corners' values; when `stored` is not null, stored[i] tells whether triangle i was
  // stored. A triangle that names a place outside `corners` is counted as offered and not
  // stored. Triangles that share a corner share its lookup, and the new corners of a run of
  // triangles are looked up together, so that many table reads are under way at once. The
  // number stored.
  std::uint64_t AddMesh(std::span<const GlbCorner> corners, std::span<const GlbMeshTriangle> triangles, bool* stored);
  // Makes room for `triangles` more triangles of `material` and as many new vertices, so
  // that a mesh announced before it is added grows its arrays once. Changes nothing that
  // can be read; an invalid material is ignored.
  void Reserve(std::int32_t material, std::uint64_t triangles);
  // One corner stored as AddTriangle and AddMesh store each corner: the number of its
  // vertex in the material, appended when no vertex is bit-identical to its key.
  std::uint32_t AddVertex(std::int32_t material, const double position[3], const double normal[3],
                          const double uv[2]);
  // The expected file size: the BIN estimate, 768 per material for the JSON, 2048 besides.
  std::uint64_t EstimatedSize() const;

  // Clears `out` and `error`; true with the complete .glb in `out`, or false with the error
  // text and `out` empty. Reads the builder without changing it.
  [[nodiscard]] bool Build(const std::string& generator, std::vector<std::uint8_t>& out, GlbStats& stats,
                           std::string& error) const;

 private:
  // AddMesh for the leading triangles of `triangles` (at most a run long) that have the
  // first one's material; `taken` is how many that is.
  std::uint64_t AddRun(std::span<const GlbCorner> corners, std::span<const GlbMeshTriangle> triangles, bool* stored,
                       std::size_t& taken);

  // Triangles of one material checked and looked up together by AddMesh.
  static constexpr std::size_t kRunLength = 64;

  // What the mesh being added knows of a corner's vertex in one material: nothing (tag 0),
  // its number (tag material + 1), or the lookup of the current run it waits for (tag
  // -(material + 1)).
  struct CornerNumber {
    std::int32_t tag = 0;
    std::uint32_t value = 0;
  };

  // Reused by every run, sized for a run's corners, so that adding triangles allocates
  // nothing once warm.
  struct RunScratch {
    std::uint32_t indices[3 * kRunLength];  // per accepted corner: its vertex number
    GlbVertex keys[3 * kRunLength];         // per lookup: the key
    std::uint32_t hashes[3 * kRunLength];   // per lookup: the key's hash
    std::uint32_t lookups[3 * kRunLength];  // per lookup: the corner it came from
    std::uint32_t found[3 * kRunLength];    // per lookup: the number it gave
  };

  // Per corner of the mesh being added; as large as the largest mesh, so on large pages.
  std::vector<CornerNumber, Platform::OS::LargePageAllocator<CornerNumber>> cornerNumbers_;
  std::unique_ptr<RunScratch> scratch_;
};

// The largest file the container's 32-bit length can describe.
inline constexpr std::uint64_t kGlbMaxFileLength = 0xFFFFFFFFull;

// The container's total length for a JSON text and a BIN data of these lengths: the 12-byte
// header, two 8-byte chunk headers and both chunks padded to a multiple of four.
std::uint64_t GlbFileLength(std::uint64_t jsonLength, std::uint64_t binLength);

}  // namespace Korvane
