#pragma once
// Stand-in of GSModeler's ModelerAPI: the host's generated 3D model as the add-on reads
// it. A model holds elements; an element holds mesh bodies (and tessellated bodies, read
// the same way); a body holds vertices and polygons; a polygon holds convex polygons that
// name the body's vertices, and carries its material and, optionally, a texture.
//
// Every index is 1-based, as in the host library. A read outside the stored range throws
// std::out_of_range, as the host library throws on bad input; callers catch per body and
// per polygon. The data members are public so that the host can fill the model; the add-on
// only calls the getters.

#include "Platform/GS/UniString.h"

#include <cstdint>
#include <vector>

namespace ModelerAPI {

// The frame positions and normals are read in: 1 is the model's common frame, in metres.
enum class CoordinateSystem : std::int32_t { Local = 0, World = 1 };

struct Vertex {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct Vector {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct TextureCoordinate {
  double u = 0.0, v = 0.0;
};

struct Color {
  double red = 1.0, green = 1.0, blue = 1.0;
};

class AttributeIndex {
 public:
  AttributeIndex() = default;
  explicit AttributeIndex(std::int32_t index) : index_(index) {}
  std::int32_t GetIndex() const { return index_; }

 private:
  std::int32_t index_ = -1;
};

class Texture {
 public:
  GS::UniString name;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> argb;  // width x height pixels, rows of width, 0xAARRGGBB
  bool hasAlpha = false;

  GS::UniString GetName() const { return name; }
  std::int32_t GetPixelMapXSize() const { return width; }
  std::int32_t GetPixelMapYSize() const { return height; }
  // Fills width x height pixels as bytes alpha, red, green, blue; out holds at least that many.
  void GetPixelMap(std::uint8_t* out) const;
  bool HasAlphaChannel() const { return hasAlpha; }
};

class Material {
 public:
  GS::UniString name;
  Color surface;
  double transparency = 0.0;  // 0 opaque .. 1 fully transparent

  GS::UniString GetName() const { return name; }
  Color GetSurfaceColor() const { return surface; }
  double GetTransparency() const { return transparency; }
};

class ConvexPolygon {
 public:
  std::vector<std::int32_t> vertexIndices;  // into the body's vertices, 1-based
  std::vector<Vector> normals;              // one per corner

  std::int32_t GetVertexCount() const { return static_cast<std::int32_t>(vertexIndices.size()); }
  std::int32_t GetVertexIndex(std::int32_t corner) const;
  void GetNormalVectorByVertex(std::int32_t corner, CoordinateSystem system, Vector* out) const;
};

class Polygon {
 public:
  std::vector<ConvexPolygon> convexPolygons;
  std::int32_t materialIndex = -1;
  std::int32_t textureIndex = -1;  // -1: no texture
  Material material;
  Texture texture;
  // Texture coordinates are planar: u along x, v along y, scaled by this (0 gives 0, 0).
  double textureScale = 0.0;

  std::int32_t GetConvexPolygonCount() const { return static_cast<std::int32_t>(convexPolygons.size()); }
  void GetConvexPolygon(std::int32_t index, ConvexPolygon* out) const;
  void GetTextureCoordinate(const Vertex* position, TextureCoordinate* out) const;
  void GetMaterialIndex(AttributeIndex* out) const { *out = AttributeIndex(materialIndex); }
  void GetMaterialTextureIndex(AttributeIndex* out) const { *out = AttributeIndex(textureIndex); }
  bool HasMaterialTexture() const { return textureIndex >= 0; }
  void GetMaterial(Material* out) const { *out = material; }
  void GetMaterialTexture(Texture* out) const;
};

class MeshBody {
 public:
  std::vector<Vertex> vertices;
  std::vector<Polygon> polygons;

  std::int32_t GetPolygonCount() const { return static_cast<std::int32_t>(polygons.size()); }
  void GetPolygon(std::int32_t index, Polygon* out) const;
  void GetVertex(std::int32_t index, Vertex* out, CoordinateSystem system) const;
};

class Element {
 public:
  std::int32_t type = 0;  // the model's element type (1 wall, 2 slab, 3 roof, ...)
  std::vector<MeshBody> meshBodies;
  std::vector<MeshBody> tessellatedBodies;

  std::int32_t GetType() const { return type; }
  std::int32_t GetTessellatedBodyCount() const { return static_cast<std::int32_t>(tessellatedBodies.size()); }
  void GetTessellatedBody(std::int32_t index, MeshBody* out) const;
  std::int32_t GetMeshBodyCount() const { return static_cast<std::int32_t>(meshBodies.size()); }
  void GetMeshBody(std::int32_t index, MeshBody* out) const;
};

class Model {
 public:
  std::vector<Element> elements;

  std::int32_t GetElementCount() const { return static_cast<std::int32_t>(elements.size()); }
  void GetElement(std::int32_t index, Element* out) const;
};

}  // namespace ModelerAPI
