#include "Export/GlbBuilder.h"

#include <limits>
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

void CountOne(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

bool WithinFloatRange(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] > kMaxCoordinate || values[i] < -kMaxCoordinate) return false;
  }
  return true;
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
void StoreVertices(GlbMaterial& target, std::span<const GlbVertex> keys, std::uint32_t* numbers,
                   std::uint64_t& estimatedBytes) {
  const std::size_t before = target.vertices.size();
  target.vertexIndex.FindOrAppend(keys, target.vertices, numbers);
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
  CountOne(trianglesOffered);
  if (material < 0 || std::size_t(material) >= materials.size()) return false;

  const double corners[9] = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2]};
  if (!AllFinite(corners, 9) || !WithinFloatRange(corners, 9)) {
    CountOne(nonFiniteDropped);
    return false;
  }

  const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double cx = e1[1] * e2[2] - e1[2] * e2[1];
  const double cy = e1[2] * e2[0] - e1[0] * e2[2];
  const double cz = e1[0] * e2[1] - e1[1] * e2[0];
  if (cx * cx + cy * cy + cz * cz <= kDegenerateCrossSquared) {
    CountOne(degenerateDropped);
    return false;
  }

  GlbMaterial& target = materials[std::size_t(material)];
  if (std::uint64_t(target.vertices.size()) + 3 > kMaxVertexCount) return false;

  // The three corners are looked up together, so that their slots load side by side.
  const GlbVertex keys[3] = {VertexKey(p0, n0, uv0), VertexKey(p1, n1, uv1), VertexKey(p2, n2, uv2)};
  std::uint32_t numbers[3];
  StoreVertices(target, keys, numbers, estimatedBytes);
  target.indices.insert(target.indices.end(), numbers, numbers + 3);
  trianglesWritten += 1;
  estimatedBytes += 12;
  return true;
}

std::uint32_t GlbBuilder::AddVertex(std::int32_t material, const double position[3], const double normal[3],
                                    const double uv[2]) {
  const GlbVertex key = VertexKey(position, normal, uv);
  std::uint32_t number = 0;
  StoreVertices(materials[std::size_t(material)], {&key, 1}, &number, estimatedBytes);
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
