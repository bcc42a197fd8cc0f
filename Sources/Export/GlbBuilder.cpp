#include "Export/GlbBuilder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "Export/GlbEncoding.h"

namespace Korvane {

namespace {

constexpr double kDegenerateCrossSquared = 1e-24;
constexpr std::uint64_t kMaxVertexCount = 0xFFFFFFFFull;  // indices are unsigned 32-bit
// Positions are recentred in double and stored as floats: within half the float range
// every recentred coordinate stays a finite float.
constexpr double kMaxCoordinate = 1.7e38;

// Counters stop at the largest int32.
void AddCount(std::int32_t& counter, std::size_t more) {
  constexpr std::size_t kMax = std::size_t(std::numeric_limits<std::int32_t>::max());
  counter = static_cast<std::int32_t>(std::min(kMax, std::size_t(counter) + std::min(more, kMax)));
}

constexpr std::uint64_t Magnitude(double value) {
  return std::bit_cast<std::uint64_t>(value) & 0x7FFFFFFFFFFFFFFFull;
}

// Finite and within half the float range. A double's magnitude bits order as its absolute
// value does, and an infinity's or a NaN's lie above every finite one.
bool UsableCoordinates(const double* p0, const double* p1, const double* p2) {
  constexpr std::uint64_t limit = Magnitude(kMaxCoordinate);
  std::uint64_t largest = 0;
  for (int i = 0; i < 3; ++i) {
    largest = std::max(largest, Magnitude(p0[i]));
    largest = std::max(largest, Magnitude(p1[i]));
    largest = std::max(largest, Magnitude(p2[i]));
  }
  return largest <= limit;
}

// The squared length of the cross product of the two edges from p0 at most 1e-24.
bool Degenerate(const double* p0, const double* p1, const double* p2) {
  const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  return cx * cx + cy * cy + cz * cz <= kDegenerateCrossSquared;
}

// The key a corner is stored and merged by: the position as given, the normal as a unit
// float vector, the uv as finite floats.
GlbVertex VertexKey(const double position[3], const double normal[3], const double uv[2]) {
  GlbVertex key;
  key.px = position[0];
  key.py = position[1];
  key.pz = position[2];
  float unit[3];
  NormalizeOrUp(normal[0], normal[1], normal[2], unit);
  key.nx = unit[0];
  key.ny = unit[1];
  key.nz = unit[2];
  key.u = FiniteFloatOrZero(uv[0]);
  key.v = FiniteFloatOrZero(uv[1]);
  return key;
}

// The numbers of the keys' vertices in the material, appending and counting new ones.
void StoreVertices(GlbMaterial& target, std::span<const GlbVertex> keys, const std::uint32_t* hashes,
                   std::uint32_t* numbers, std::uint64_t& estimatedBytes) {
  // The new vertices widen the box while they are still in the cache, so that Build need
  // not read every vertex for it; also those stored before a lookup throws.
  struct Widen {
    GlbMaterial& target;
    const std::size_t from;
    ~Widen() {
      for (std::size_t v = from; v < target.vertices.size(); ++v) {
        const GlbVertex& vertex = target.vertices[v];
        const double at[3] = {vertex.px, vertex.py, vertex.pz};
        for (int i = 0; i < 3; ++i) {
          target.bounds.min[i] = std::min(target.bounds.min[i], at[i]);
          target.bounds.max[i] = std::max(target.bounds.max[i], at[i]);
        }
      }
    }
  };
  const std::size_t before = target.vertices.size();
  {
    const Widen widen{target, before};
    target.vertexIndex.FindOrAppend(keys, hashes, target.vertices, numbers);
  }
  // Position and normal; a textured material also stores its uv.
  estimatedBytes += std::uint64_t(target.vertices.size() - before) * (target.texture < 0 ? 24 : 32);
}

}  // namespace

std::int32_t GlbBuilder::AddMaterial(const GlbMaterial& appearance) {
  GlbMaterial material;
  for (int i = 0; i < 4; ++i) material.baseColor[i] = appearance.baseColor[i];
  material.texture = appearance.texture;
  material.alphaMask = appearance.alphaMask;
  material.metallic = appearance.metallic;
  material.roughness = appearance.roughness;
  material.doubleSided = appearance.doubleSided;
  material.name = appearance.name;
  materials.push_back(std::move(material));
  return static_cast<std::int32_t>(materials.size() - 1);
}

std::int32_t GlbBuilder::AddTexture(std::vector<std::uint8_t> png, std::string mimeType, std::string name) {
  if (png.empty()) return -1;
  // Each image may need up to three bytes to align the next block.
  estimatedBytes += std::uint64_t(png.size()) + 3;
  textures.push_back(GlbTexture{std::move(png), std::move(mimeType), std::move(name)});
  return static_cast<std::int32_t>(textures.size() - 1);
}

bool GlbBuilder::AddTriangle(std::int32_t material, const double p0[3], const double n0[3], const double uv0[2],
                             const double p1[3], const double n1[3], const double uv1[2], const double p2[3],
                             const double n2[3], const double uv2[2]) {
  GlbCorner corners[3];
  const double* const given[3][3] = {{p0, n0, uv0}, {p1, n1, uv1}, {p2, n2, uv2}};
  for (int c = 0; c < 3; ++c) {
    std::copy(given[c][0], given[c][0] + 3, corners[c].position);
    std::copy(given[c][1], given[c][1] + 3, corners[c].normal);
    std::copy(given[c][2], given[c][2] + 2, corners[c].uv);
  }
  const GlbMeshTriangle triangle{material, {0, 1, 2}};
  bool stored = false;
  AddMesh(corners, {&triangle, 1}, &stored);
  return stored;
}

std::uint64_t GlbBuilder::AddMesh(std::span<const GlbCorner> corners, std::span<const GlbMeshTriangle> triangles,
                                  bool* stored) {
  // A corner's number holds for this mesh only: the next one numbers its corners anew.
  cornerNumbers_.assign(corners.size(), CornerNumber{});
  std::uint64_t count = 0;
  for (std::size_t first = 0; first < triangles.size();) {
    std::size_t taken = 0;
    count += AddRun(corners, triangles.subspan(first, std::min(kRunLength, triangles.size() - first)),
                    stored != nullptr ? stored + first : nullptr, taken);
    first += taken;
  }
  return count;
}

// Every accepted corner of the run takes its number from what the mesh already knows of
// the corner, or later from the lookup of its key, which the run's other triangles at that
// corner share. The run's keys are looked up together at the end.
std::uint64_t GlbBuilder::AddRun(std::span<const GlbCorner> corners, std::span<const GlbMeshTriangle> triangles,
                                 bool* stored, std::size_t& taken) {
  const std::int32_t material = triangles.front().material;
  const bool known = material >= 0 && std::size_t(material) < materials.size();
  if (!known || (triangles.size() > 1 && std::uint64_t(materials[std::size_t(material)].vertices.size()) +
                                                 3 * triangles.size() > kMaxVertexCount)) {
    // The run's triangles of the first one's material, refused together or, near the
    // vertex limit, each judged by the vertices stored before it.
    std::size_t n = 1;
    while (n < triangles.size() && triangles[n].material == material) ++n;
    taken = n;
    if (!known) {
      AddCount(trianglesOffered, n);
      if (stored != nullptr) std::fill(stored, stored + n, false);
      return 0;
    }
    std::uint64_t count = 0;
    for (std::size_t t = 0; t < n; ++t) {
      std::size_t one = 0;
      count += AddRun(corners, triangles.subspan(t, 1), stored != nullptr ? stored + t : nullptr, one);
    }
    return count;
  }
  GlbMaterial& target = materials[std::size_t(material)];
  const std::size_t n = triangles.size();  // at most; the run ends where the material changes

  if (scratch_ == nullptr) scratch_ = std::make_unique<RunScratch>();
  RunScratch& run = *scratch_;
  // Room for the run's indices first (growing twofold), so that appending them at the end
  // cannot fail. Should a lookup throw (out of memory), no index is appended and the
  // builder stays consistent for whoever catches it; the corners' numbers are dropped with
  // the mesh.
  GlbIndices& kept = target.indices;
  if (kept.capacity() - kept.size() < 3 * n) kept.reserve(std::max(kept.size() + 3 * n, 2 * kept.capacity()));

  // Each triangle is judged, and an accepted one's corners take their numbers from what the
  // mesh knows of them or wait for a lookup; the counters count as one triangle at a time
  // would. What the loop reads is held in locals, so that its writes cannot make the
  // compiler read it again.
  const bool full = std::uint64_t(target.vertices.size()) + 3 > kMaxVertexCount;
  const std::int32_t numberTag = material + 1;
  const GlbMeshTriangle* const given = triangles.data();
  const GlbCorner* const values = corners.data();
  const std::size_t cornerTotal = corners.size();
  CornerNumber* const numbers = cornerNumbers_.data();
  const GlbVertexTable& table = target.vertexIndex;
  std::size_t nonFinite = 0, degenerate = 0, cornerCount = 0, keyCount = 0;
  std::uint32_t* const indices = run.indices;
  std::uint64_t waiting[3] = {};  // bit k: index k still holds a lookup
  static_assert(3 * kRunLength <= 64 * std::size(waiting));
  bool accepted[kRunLength];
  std::size_t t = 0;
  for (; t < n && given[t].material == material; ++t) {
    const std::uint32_t place[3] = {given[t].corners[0], given[t].corners[1], given[t].corners[2]};
    accepted[t] = false;
    if (place[0] < cornerTotal && place[1] < cornerTotal && place[2] < cornerTotal) {
      const double* p0 = values[place[0]].position;
      const double* p1 = values[place[1]].position;
      const double* p2 = values[place[2]].position;
      const bool usable = UsableCoordinates(p0, p1, p2);
      const bool flat = Degenerate(p0, p1, p2);
      nonFinite += !usable;
      degenerate += usable & flat;
      accepted[t] = usable & !flat & !full;
    }
    if (!accepted[t]) continue;
    for (int c = 0; c < 3; ++c, ++cornerCount) {
      CornerNumber& held = numbers[place[c]];
      if (held.tag == numberTag) {
        indices[cornerCount] = held.value;
        continue;
      }
      if (held.tag != -numberTag) {
        // A corner new to this material: its key's slot is on its way while the run's
        // other corners are found.
        const GlbCorner& corner = values[place[c]];
        run.keys[keyCount] = VertexKey(corner.position, corner.normal, corner.uv);
        run.hashes[keyCount] = GlbVertexTable::HashOf(run.keys[keyCount]);
        table.Prefetch(run.hashes[keyCount]);
        run.lookups[keyCount] = place[c];
        held = CornerNumber{-numberTag, static_cast<std::uint32_t>(keyCount)};
        ++keyCount;
      }
      // The index holds the lookup until the lookups are done.
      indices[cornerCount] = held.value;
      waiting[cornerCount / 64] |= std::uint64_t(1) << (cornerCount % 64);
    }
  }
  if (stored != nullptr) std::copy(accepted, accepted + t, stored);
  taken = t;
  AddCount(trianglesOffered, t);
  AddCount(nonFiniteDropped, nonFinite);
  AddCount(degenerateDropped, degenerate);
  if (keyCount != 0) {
    StoreVertices(target, {run.keys, keyCount}, run.hashes, run.found, estimatedBytes);
    for (std::size_t k = 0; k < keyCount; ++k) numbers[run.lookups[k]] = CornerNumber{numberTag, run.found[k]};
    for (std::size_t word = 0; word < std::size(waiting); ++word) {
      for (std::uint64_t bits = waiting[word]; bits != 0; bits &= bits - 1) {
        std::uint32_t& index = indices[64 * word + std::size_t(std::countr_zero(bits))];
        index = run.found[index];
      }
    }
  }
  kept.insert(kept.end(), indices, indices + cornerCount);
  const std::uint64_t count = cornerCount / 3;
  trianglesWritten += count;
  estimatedBytes += 12 * count;
  return count;
}

void GlbBuilder::Reserve(std::int32_t material, std::uint64_t triangles) {
  if (material < 0 || std::size_t(material) >= materials.size()) return;
  GlbMaterial& target = materials[std::size_t(material)];
  // Grown at least twofold, so that many small announcements still cost amortised time.
  auto makeRoom = [](auto& values, std::uint64_t more) {
    const std::uint64_t wanted = std::uint64_t(values.size()) + more;
    if (wanted <= values.capacity()) return;
    values.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(wanted, 2 * std::uint64_t(values.capacity()))));
  };
  // As many vertices as triangles: smooth meshes need about half, hard-edged ones up to two.
  const std::uint64_t vertices = std::min<std::uint64_t>(triangles, kMaxVertexCount - target.vertices.size());
  try {
    makeRoom(target.indices, std::min<std::uint64_t>(triangles, target.indices.max_size() / 3) * 3);
    makeRoom(target.vertices, vertices);
    // The table is sized for a smooth mesh; a hard-edged one grows it once or twice, which
    // moves slots and reads no vertex.
    target.vertexIndex.MakeRoom(std::uint64_t(target.vertices.size()) + vertices / 2);
  } catch (const std::exception&) {
    // Only a hint: the arrays still grow as triangles arrive.
  }
}

std::uint32_t GlbBuilder::AddVertex(std::int32_t material, const double position[3], const double normal[3],
                                    const double uv[2]) {
  const GlbVertex key = VertexKey(position, normal, uv);
  const std::uint32_t hash = GlbVertexTable::HashOf(key);
  std::uint32_t number = 0;
  StoreVertices(materials[std::size_t(material)], {&key, 1}, &hash, &number, estimatedBytes);
  return number;
}

std::uint64_t GlbBuilder::EstimatedSize() const {
  return estimatedBytes + 768 * std::uint64_t(materials.size()) + 2048;
}

std::uint64_t GlbFileLength(std::uint64_t jsonLength, std::uint64_t binLength) {
  const std::uint64_t jsonPadding = (4 - jsonLength % 4) % 4;
  const std::uint64_t binPadding = (4 - binLength % 4) % 4;
  return 12 + 8 + jsonLength + jsonPadding + 8 + binLength + binPadding;
}

}  // namespace Korvane
