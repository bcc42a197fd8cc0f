// GlbBuilder::Build: the builder's primitives and images as one binary glTF 2.0 file. The
// code follows the file: the BIN data's layout and bounds first (they feed the JSON), then
// the JSON document member by member, then the container written straight into the
// output: header, JSON chunk, BIN chunk.
#include "Export/GlbBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Export/GlbEncoding.h"
#include "Platform/OS/LargePages.h"

namespace Korvane {

namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kChunkTypeJson = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kChunkTypeBin = 0x004E4942;   // "BIN" and a zero byte
constexpr int kComponentFloat = 5126;
constexpr int kComponentUnsignedInt = 5125;
constexpr int kTargetArrayBuffer = 34962;
constexpr int kTargetElementArrayBuffer = 34963;
constexpr float kFloatMax = 3.4028235e38f;

const char kNoTriangles[] = "no triangles to export";
const char kTooLarge[] = "exported model exceeds the 4 GB glb size limit";

struct Block {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One written primitive: the material it comes from and where its blocks lie in the BIN data.
struct Primitive {
  std::size_t material = 0;
  bool textured = false;
  Block positions, normals, uvs, indices;
  float min[3] = {kFloatMax, kFloatMax, kFloatMax};
  float max[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
  std::int32_t position = 0;  // accessor and bufferView numbers
  std::int32_t normal = 0;
  std::int32_t uv = 0;
  std::int32_t index = 0;
};

struct Image {
  std::size_t texture = 0;
  Block bytes;
};

std::int32_t ClampToInt32(std::uint64_t value) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

void AppendKey(std::string& json, const char* key) {
  json += '"';
  json += key;
  json += "\":";
}

void AppendString(std::string& json, const std::string& text) {
  json += '"';
  json += GlbJsonEscape(text);
  json += '"';
}

void AppendInt(std::string& json, std::uint64_t value) { json += std::to_string(value); }

void AppendFloatTriple(std::string& json, const float values[3]) {
  json += '[';
  for (int i = 0; i < 3; ++i) {
    if (i > 0) json += ',';
    json += FormatNumberG9(values[i]);
  }
  json += ']';
}

void AppendPrimitiveObject(std::string& json, const Primitive& primitive, std::size_t ordinal) {
  json += "{\"attributes\":{\"POSITION\":";
  AppendInt(json, std::uint64_t(primitive.position));
  json += ",\"NORMAL\":";
  AppendInt(json, std::uint64_t(primitive.normal));
  if (primitive.textured) {
    json += ",\"TEXCOORD_0\":";
    AppendInt(json, std::uint64_t(primitive.uv));
  }
  json += "},\"indices\":";
  AppendInt(json, std::uint64_t(primitive.index));
  // The primitive's own ordinal: JSON material k always belongs to primitive k.
  json += ",\"material\":";
  AppendInt(json, ordinal);
  json += '}';
}

void AppendMaterialObject(std::string& json, const GlbMaterial& material, std::int32_t imageOrdinal) {
  json += '{';
  if (!material.name.empty()) {
    AppendKey(json, "name");
    AppendString(json, material.name);
    json += ',';
  }
  const double alpha = std::clamp(material.baseColor[3], 0.0, 1.0);
  json += "\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
  json += FormatNumberG6(material.baseColor[0]);
  json += ',';
  json += FormatNumberG6(material.baseColor[1]);
  json += ',';
  json += FormatNumberG6(material.baseColor[2]);
  json += ',';
  json += FormatNumberG6(alpha);
  json += ']';
  if (imageOrdinal >= 0) {
    json += ",\"baseColorTexture\":{\"index\":";
    AppendInt(json, std::uint64_t(imageOrdinal));
    json += '}';
  }
  json += ",\"metallicFactor\":";
  json += FormatNumberG6(material.metallic);
  json += ",\"roughnessFactor\":";
  json += FormatNumberG6(material.roughness);
  json += '}';
  if (material.alphaMask) {
    json += ",\"alphaMode\":\"MASK\",\"alphaCutoff\":";
    json += FormatNumberG6(0.5);
  } else if (alpha < 0.999) {
    json += ",\"alphaMode\":\"BLEND\"";
  }
  if (material.doubleSided) json += ",\"doubleSided\":true";
  json += '}';
}

void AppendAccessor(std::string& json, std::int32_t view, int componentType, std::uint64_t count, const char* type) {
  json += "{\"bufferView\":";
  AppendInt(json, std::uint64_t(view));
  json += ",\"componentType\":";
  AppendInt(json, std::uint64_t(componentType));
  json += ",\"count\":";
  AppendInt(json, count);
  json += ",\"type\":\"";
  json += type;
  json += '"';
}

void AppendBufferView(std::string& json, const Block& block, int target) {
  json += "{\"buffer\":0,\"byteOffset\":";
  AppendInt(json, block.offset);
  json += ",\"byteLength\":";
  AppendInt(json, block.length);
  if (target != 0) {
    json += ",\"target\":";
    AppendInt(json, std::uint64_t(target));
  }
  json += '}';
}

// The offset subtracted from every position, in the host frame.
struct Recentre {
  double x = 0.0, y = 0.0, z = 0.0;
};

// glTF is Y-up: (x - centre x, z - lowest z, -(y - centre y)), subtracted in double.
void GltfPosition(const GlbVertex& vertex, const Recentre& centre, float out[3]) {
  out[0] = static_cast<float>(vertex.px - centre.x);
  out[1] = static_cast<float>(vertex.pz - centre.z);
  out[2] = static_cast<float>(-(vertex.py - centre.y));
}

// Appends kPerVertex floats of every vertex, as `pick` gives them, a batch at a time.
template <std::size_t kPerVertex, typename Pick>
void AppendVertexFloats(std::vector<std::uint8_t>& out, const GlbVertices& vertices, Pick pick) {
  constexpr std::size_t kBatch = 1024;
  float batch[kBatch * kPerVertex];
  for (std::size_t first = 0; first < vertices.size(); first += kBatch) {
    const std::size_t n = std::min(kBatch, vertices.size() - first);
    for (std::size_t i = 0; i < n; ++i) pick(vertices[first + i], &batch[i * kPerVertex]);
    AppendFloatsLE(out, {batch, n * kPerVertex});
  }
}

// The primitive's blocks, in the order of the layout Build gave them.
void AppendPrimitiveData(std::vector<std::uint8_t>& out, const GlbMaterial& material, const Primitive& primitive,
                         const Recentre& centre) {
  AppendVertexFloats<3>(out, material.vertices,
                        [&centre](const GlbVertex& vertex, float* to) { GltfPosition(vertex, centre, to); });
  AppendVertexFloats<3>(out, material.vertices, [](const GlbVertex& vertex, float* to) {
    to[0] = vertex.nx;
    to[1] = vertex.nz;
    to[2] = -vertex.ny;
  });
  if (primitive.textured) {
    AppendVertexFloats<2>(out, material.vertices, [](const GlbVertex& vertex, float* to) {
      to[0] = vertex.u;
      to[1] = vertex.v;
    });
  }
  AppendU32sLE(out, material.indices);
}

// What Build works out before it writes: the primitives, one per material with
// triangles, the images they use, and where every block lies in the BIN data.
struct Layout {
  std::vector<Primitive> primitives;
  std::vector<Image> images;
  std::vector<std::int32_t> imageOfTexture;  // -1 for a texture no primitive uses
  std::uint64_t binLength = 0;
  std::int32_t primitiveViews = 0;  // the images' bufferViews follow these
};

// Per primitive its positions, normals, uvs when textured and indices, then the images.
// Every primitive block holds 4-byte values, so every offset stays a multiple of four;
// only the images need alignment.
Layout LayOut(const std::vector<GlbMaterial>& materials, const std::vector<GlbTexture>& textures) {
  Layout layout;
  layout.imageOfTexture.assign(textures.size(), -1);
  for (std::size_t m = 0; m < materials.size(); ++m) {
    const GlbMaterial& material = materials[m];
    if (material.indices.empty()) continue;
    Primitive primitive;
    primitive.material = m;
    primitive.textured = material.texture >= 0 && std::size_t(material.texture) < textures.size();
    if (primitive.textured) layout.imageOfTexture[std::size_t(material.texture)] = 0;
    layout.primitives.push_back(primitive);
  }
  for (std::size_t t = 0; t < textures.size(); ++t) {
    if (layout.imageOfTexture[t] < 0) continue;
    layout.imageOfTexture[t] = static_cast<std::int32_t>(layout.images.size());
    layout.images.push_back(Image{t, {}});
  }

  std::uint64_t& length = layout.binLength;
  auto place = [&length](std::uint64_t bytes) {
    const Block block{length, bytes};
    length += bytes;
    return block;
  };
  for (Primitive& primitive : layout.primitives) {
    const GlbMaterial& material = materials[primitive.material];
    const std::uint64_t vertexCount = material.vertices.size();
    primitive.positions = place(12 * vertexCount);
    primitive.normals = place(12 * vertexCount);
    if (primitive.textured) primitive.uvs = place(8 * vertexCount);
    primitive.indices = place(4 * std::uint64_t(material.indices.size()));
  }
  for (Image& image : layout.images) {
    length = (length + 3) / 4 * 4;
    image.bytes = place(textures[image.texture].png.size());
  }

  // Numbering: each number is both an accessor and the bufferView it reads.
  std::int32_t n = 0;
  for (Primitive& primitive : layout.primitives) {
    primitive.position = n++;
    primitive.normal = n++;
    if (primitive.textured) primitive.uv = n++;
    primitive.index = n++;
  }
  layout.primitiveViews = n;
  return layout;
}

// The float the fold of std::min or std::max over the vertices keeps for component i when
// its bound is zero: that of the first vertex whose component is zero, of either sign.
float FirstZero(const GlbVertices& vertices, const Recentre& centre, int i) {
  for (const GlbVertex& vertex : vertices) {
    float position[3];
    GltfPosition(vertex, centre, position);
    if (position[i] == 0.0f) return position[i];
  }
  return 0.0f;
}

// The accessors' bounds: the glTF-frame floats as they will be written. Recentring, the
// flip of y and rounding to float never reverse an order, so the bounds follow from the
// host-frame box; only a bound of zero, whose sign depends on the vertex that gives it,
// needs the vertices read again. The lowest height is the exception: a height less the
// lowest one is never negative, and it is -0 only for a height of -0 above a lowest of +0.
void BoundPrimitives(std::vector<Primitive>& primitives, const std::vector<GlbMaterial>& materials,
                     const Recentre& centre) {
  const bool heightsArePositive = centre.z != 0.0 || std::signbit(centre.z);
  for (Primitive& primitive : primitives) {
    const GlbBounds& box = materials[primitive.material].bounds;
    GltfPosition(GlbVertex{box.min[0], box.max[1], box.min[2]}, centre, primitive.min);
    GltfPosition(GlbVertex{box.max[0], box.min[1], box.max[2]}, centre, primitive.max);
    const GlbVertices& vertices = materials[primitive.material].vertices;
    for (int i = 0; i < 3; ++i) {
      if (primitive.min[i] == 0.0f) primitive.min[i] = i == 1 && heightsArePositive ? 0.0f : FirstZero(vertices, centre, i);
      if (primitive.max[i] == 0.0f) primitive.max[i] = FirstZero(vertices, centre, i);
    }
  }
}

// The JSON document, compact, members in a fixed order.
std::string JsonDocument(const std::string& generator, const Layout& layout, const std::vector<GlbMaterial>& materials,
                         const std::vector<GlbTexture>& textures) {
  const std::vector<Primitive>& primitives = layout.primitives;
  const std::vector<Image>& images = layout.images;
  std::string json;
  json.reserve((primitives.size() + 4) * 512);
  json += "{\"asset\":{\"version\":\"2.0\",\"generator\":";
  AppendString(json, generator);
  json += "},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[";
  for (std::size_t k = 0; k < primitives.size(); ++k) {
    if (k > 0) json += ',';
    AppendPrimitiveObject(json, primitives[k], k);
  }
  json += "]}],\"materials\":[";
  for (std::size_t k = 0; k < primitives.size(); ++k) {
    if (k > 0) json += ',';
    const GlbMaterial& material = materials[primitives[k].material];
    AppendMaterialObject(json, material, primitives[k].textured ? layout.imageOfTexture[std::size_t(material.texture)] : -1);
  }
  json += ']';
  if (!images.empty()) {
    json += ",\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}],\"textures\":[";
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (i > 0) json += ',';
      json += "{\"sampler\":0,\"source\":";
      AppendInt(json, i);
      json += '}';
    }
    json += "],\"images\":[";
    for (std::size_t i = 0; i < images.size(); ++i) {
      const GlbTexture& texture = textures[images[i].texture];
      if (i > 0) json += ',';
      json += "{\"bufferView\":";
      AppendInt(json, std::uint64_t(layout.primitiveViews) + i);
      json += ",\"mimeType\":";
      AppendString(json, texture.mimeType);
      if (!texture.name.empty()) {
        json += ",\"name\":";
        AppendString(json, texture.name);
      }
      json += '}';
    }
    json += ']';
  }
  json += ",\"accessors\":[";
  for (std::size_t k = 0; k < primitives.size(); ++k) {
    const Primitive& primitive = primitives[k];
    const std::uint64_t vertexCount = materials[primitive.material].vertices.size();
    if (k > 0) json += ',';
    AppendAccessor(json, primitive.position, kComponentFloat, vertexCount, "VEC3");
    json += ",\"min\":";
    AppendFloatTriple(json, primitive.min);
    json += ",\"max\":";
    AppendFloatTriple(json, primitive.max);
    json += "},";
    AppendAccessor(json, primitive.normal, kComponentFloat, vertexCount, "VEC3");
    json += "},";
    if (primitive.textured) {
      AppendAccessor(json, primitive.uv, kComponentFloat, vertexCount, "VEC2");
      json += "},";
    }
    AppendAccessor(json, primitive.index, kComponentUnsignedInt, materials[primitive.material].indices.size(),
                   "SCALAR");
    json += '}';
  }
  json += "],\"bufferViews\":[";
  for (std::size_t k = 0; k < primitives.size(); ++k) {
    const Primitive& primitive = primitives[k];
    if (k > 0) json += ',';
    AppendBufferView(json, primitive.positions, kTargetArrayBuffer);
    json += ',';
    AppendBufferView(json, primitive.normals, kTargetArrayBuffer);
    json += ',';
    if (primitive.textured) {
      AppendBufferView(json, primitive.uvs, kTargetArrayBuffer);
      json += ',';
    }
    AppendBufferView(json, primitive.indices, kTargetElementArrayBuffer);
  }
  for (const Image& image : images) {
    json += ',';
    AppendBufferView(json, image.bytes, 0);
  }
  // The buffer's length is the BIN data's own, before the chunk's padding.
  json += "],\"buffers\":[{\"byteLength\":";
  AppendInt(json, layout.binLength);
  json += "}]}";
  return json;
}

// The container: 12-byte header, then the JSON chunk padded with spaces, then the BIN
// chunk padded with zeros, each chunk behind its length and type. `out` is empty and
// `total` the file's length.
void WriteContainer(std::vector<std::uint8_t>& out, std::uint64_t total, const std::string& json, const Layout& layout,
                    const std::vector<GlbMaterial>& materials, const std::vector<GlbTexture>& textures,
                    const Recentre& centre) {
  const std::uint64_t jsonPadding = (4 - json.size() % 4) % 4;
  const std::uint64_t binPadding = (4 - layout.binLength % 4) % 4;
  out.reserve(static_cast<std::size_t>(total));
  // Written once from the start: large pages spare most of its faults.
  Platform::OS::AdviseLargePages(out.data(), out.capacity());
  AppendU32LE(out, kGlbMagic);
  AppendU32LE(out, kGlbVersion);
  AppendU32LE(out, static_cast<std::uint32_t>(total));

  AppendU32LE(out, static_cast<std::uint32_t>(json.size() + jsonPadding));
  AppendU32LE(out, kChunkTypeJson);
  out.insert(out.end(), json.begin(), json.end());
  out.insert(out.end(), static_cast<std::size_t>(jsonPadding), std::uint8_t{0x20});

  AppendU32LE(out, static_cast<std::uint32_t>(layout.binLength + binPadding));
  AppendU32LE(out, kChunkTypeBin);
  const std::size_t binStart = out.size();
  for (const Primitive& primitive : layout.primitives) {
    AppendPrimitiveData(out, materials[primitive.material], primitive, centre);
  }
  for (const Image& image : layout.images) {
    const std::vector<std::uint8_t>& png = textures[image.texture].png;
    out.insert(out.end(), static_cast<std::size_t>(binStart + image.bytes.offset - out.size()), std::uint8_t{0});
    out.insert(out.end(), png.begin(), png.end());
  }
  out.insert(out.end(), static_cast<std::size_t>(binPadding), std::uint8_t{0});
}

}  // namespace

bool GlbBuilder::Build(const std::string& generator, std::vector<std::uint8_t>& out, GlbStats& stats,
                       std::string& error) const {
  out.clear();
  error.clear();
  stats = GlbStats{};
  stats.trianglesOffered = trianglesOffered;
  stats.degenerateDropped = degenerateDropped;
  stats.nonFiniteDropped = nonFiniteDropped;

  if (trianglesWritten == 0) {
    error = kNoTriangles;
    return false;
  }

  // Bounding box of every stored vertex, in the host frame, from each material's own.
  GlbBounds all;
  for (const GlbMaterial& material : materials) {
    for (int i = 0; i < 3; ++i) {
      all.min[i] = std::min(all.min[i], material.bounds.min[i]);
      all.max[i] = std::max(all.max[i], material.bounds.max[i]);
    }
  }
  const double minX = all.min[0], maxX = all.max[0], minY = all.min[1], maxY = all.max[1];
  const double minZ = all.min[2], maxZ = all.max[2];
  const Recentre centre{(minX + maxX) * 0.5, (minY + maxY) * 0.5, minZ};
  stats.centreX = centre.x;
  stats.centreY = centre.y;
  stats.minZ = minZ;
  stats.extentX = maxX - minX;
  stats.extentZ = maxZ - minZ;
  stats.extentY = maxY - minY;
  stats.triangles = ClampToInt32(trianglesWritten);

  Layout layout = LayOut(materials, textures);
  if (layout.primitives.empty()) {
    error = kNoTriangles;
    return false;
  }
  if (GlbFileLength(0, layout.binLength) > kGlbMaxFileLength) {
    error = kTooLarge;
    return false;
  }
  std::uint64_t vertexTotal = 0;
  for (const Primitive& primitive : layout.primitives) vertexTotal += materials[primitive.material].vertices.size();
  for (const Image& image : layout.images) stats.imageBytesWritten += image.bytes.length;
  stats.vertices = ClampToInt32(vertexTotal);
  stats.primitives = ClampToInt32(layout.primitives.size());
  stats.images = ClampToInt32(layout.images.size());

  BoundPrimitives(layout.primitives, materials, centre);
  const std::string json = JsonDocument(generator, layout, materials, textures);
  const std::uint64_t total = GlbFileLength(json.size(), layout.binLength);
  if (total > kGlbMaxFileLength) {
    error = kTooLarge;
    return false;
  }
  WriteContainer(out, total, json, layout, materials, textures, centre);
  return true;
}

}  // namespace Korvane
