/*
 * Copies parts of the stored model into the caller's objects, level by level from the model down
 * to its convex polygons. The indexed getters go through At, which turns a 1-based index into a
 * slot or throws before the output is written. Each result is a full copy, so changing it leaves
 * the model as it was, and fetching a body copies its vertices and polygons too.
 */
#include "Platform/Modeler/ModelerAPI.h"

#include <stdexcept>
#include <string>

namespace ModelerAPI {
namespace {
// The 0-based slot of a 1-based index, or the host library's throw for a bad one.
template <typename T>
const T& At(const std::vector<T>& items, std::int32_t index, const char* what) {
  // The sign is tested before the cast, as a negative index would become a huge unsigned one. With
  // 3 items, 1 to 3 pass.
  if (index < 1 || static_cast<std::size_t>(index) > items.size()) {
    throw std::out_of_range(std::string("ModelerAPI: no ") + what + " " + std::to_string(index));
  }
  return items[static_cast<std::size_t>(index) - 1];
}
}  // namespace

void Texture::GetPixelMap(std::uint8_t* out) const {
  // A side of 0 or below counts as 0, so nothing is written.
  const std::size_t count = static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0);
  if (argb.size() < count) throw std::out_of_range("ModelerAPI: texture pixels missing");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = argb[i];
    // A pixel of 0x80FF4020 comes out as the bytes 128, 255, 64, 32.
    out[i * 4 + 0] = static_cast<std::uint8_t>(p >> 24);
    out[i * 4 + 1] = static_cast<std::uint8_t>(p >> 16);
    out[i * 4 + 2] = static_cast<std::uint8_t>(p >> 8);
    out[i * 4 + 3] = static_cast<std::uint8_t>(p);
  }
}

std::int32_t ConvexPolygon::GetVertexIndex(std::int32_t corner) const { return At(vertexIndices, corner, "corner"); }

void ConvexPolygon::GetNormalVectorByVertex(std::int32_t corner, CoordinateSystem, Vector* out) const {
  *out = At(normals, corner, "normal");
}

void Polygon::GetConvexPolygon(std::int32_t index, ConvexPolygon* out) const {
  *out = At(convexPolygons, index, "convex polygon");
}

// With scale 0.5, x 3 and y 2 give u 1.5 and v 1; z plays no part.
void Polygon::GetTextureCoordinate(const Vertex* position, TextureCoordinate* out) const {
  *out = TextureCoordinate{position->x * textureScale, position->y * textureScale};
}

void Polygon::GetMaterialTexture(Texture* out) const {
  if (textureIndex < 0) throw std::out_of_range("ModelerAPI: the polygon has no texture");
  *out = texture;
}

void MeshBody::GetPolygon(std::int32_t index, Polygon* out) const { *out = At(polygons, index, "polygon"); }

void MeshBody::GetVertex(std::int32_t index, Vertex* out, CoordinateSystem) const {
  *out = At(vertices, index, "vertex");
}

void Element::GetTessellatedBody(std::int32_t index, MeshBody* out) const {
  *out = At(tessellatedBodies, index, "tessellated body");
}

void Element::GetMeshBody(std::int32_t index, MeshBody* out) const { *out = At(meshBodies, index, "mesh body"); }

void Model::GetElement(std::int32_t index, Element* out) const { *out = At(elements, index, "element"); }

}  // namespace ModelerAPI
