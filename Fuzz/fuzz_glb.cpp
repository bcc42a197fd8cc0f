// The binary glTF builder fed hostile meshes: materials with odd appearances, textures, and
// triangles, one by one or as meshes of shared corners, whose coordinates, normals and uvs
// are NaN, infinite, huge, tiny, repeated or collinear, or that name no material or no
// corner. Whatever is built must be a well-formed file: the
// container's lengths, a JSON document that parses, buffer views inside the buffer, and
// positions, normals and indices in the BIN data that match their accessors.

#include "Export/GlbBuilder.h"
#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "Fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using KorvaneFuzz::Check;

// The input read front to back; past its end every read gives zeros.
class Input {
 public:
  // Only the pointer is kept, so the bytes must outlive this object.
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  // The zeros past the end let a half-read triangle or material be completed without a length
  // check at each call site.
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  // Mostly the values that break geometry code, sometimes any bit pattern.
  double Number() {
    // The low picks land here. Several values sit near the edge of what a float holds: 3.4e38
    // still fits, 1e300 does not, and denorm_min turns into zero when narrowed.
    static const double kHostile[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-13, 1e-30, 1e30, 1.7e38, -1.7e38,
                                      1.7000001e38, 3.4e38, 1e300, std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(), 123456789.125, -7.0, 3.0};
    constexpr std::size_t kCount = sizeof kHostile / sizeof kHostile[0];
    const std::uint8_t pick = Byte();
    if (pick < kCount) return kHostile[pick];
    // Picks 22 to 199 give steps of 0.25 from -32 to 31.75; byte 0xFE, for instance, is -2 and
    // gives -0.5. So few distinct values make repeated and collinear corners likely.
    if (pick < 200) return static_cast<double>(static_cast<std::int8_t>(Byte())) / 4.0;  // a small grid
    double value = 0.0;
    std::uint64_t bits = 0;
    // The first byte read becomes the lowest, so an input gives the same number whatever the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{Byte()} << (8 * i);
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // A name with quotes, backslashes and control characters, all plain ASCII.
  std::string Name() {
    // Lengths run from 0 to 7. Characters stay below 128, so a name is valid UTF-8 even when it
    // holds a NUL or a quote.
    std::string name(Byte() % 8, ' ');
    for (char& c : name) c = static_cast<char>(Byte() % 128);
    return name;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Nothing is bounds-checked here: the caller must already know that at + 3 lies inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

float FloatAt(const std::vector<std::uint8_t>& bin, std::uint64_t at) {
  const std::uint32_t bits = Le32(bin, static_cast<std::size_t>(at));
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A member that is not an integer, or is negative, ends the run, so callers can do unsigned
// arithmetic on the result.
std::uint64_t Integer(const JsonValue& object, const char* key) {
  std::int64_t value = -1;
  Check(object.MemberOrNull(key).GetInt64(value) && value >= 0);
  return static_cast<std::uint64_t>(value);
}

// The array's item at the index, which must be there.
const JsonValue& At(const JsonValue& array, std::uint64_t index) {
  // The comparison is made on 64 bits, before the cast, so a huge index cannot shrink into a valid
  // one.
  Check(index < array.Items().size());
  return array.Items()[static_cast<std::size_t>(index)];
}

// The blocks one accessor reads: inside the BIN data, and each value of the kind it names.
void CheckAccessor(const JsonValue& doc, const std::vector<std::uint8_t>& bin, std::uint64_t accessorIndex,
                   std::uint64_t vertexCount, bool unitVectors = false) {
  const JsonValue& accessor = At(doc.MemberOrNull("accessors"), accessorIndex);
  const JsonValue& view = At(doc.MemberOrNull("bufferViews"), Integer(accessor, "bufferView"));
  const std::uint64_t offset = Integer(view, "byteOffset");
  const std::uint64_t length = Integer(view, "byteLength");
  const std::uint64_t count = Integer(accessor, "count");
  const std::string_view type = accessor.MemberOrNull("type").Text();
  // Any type other than VEC3 and VEC2 counts as one value per element.
  const std::uint64_t width = type == "VEC3" ? 3 : type == "VEC2" ? 2 : 1;
  // The view must fit its accessor exactly: three VEC3 elements need 4 * 3 * 3 = 36 bytes. The
  // reads below do no checks of their own and rely on this one.
  Check(offset % 4 == 0 && length == 4 * width * count && offset + length <= bin.size());
  // This component type is read as indices. Their count is unrelated to the vertex count, hence
  // the return before the equality test; with 3 vertices only 0 to 2 pass.
  if (Integer(accessor, "componentType") == 5125) {
    for (std::uint64_t i = 0; i < count; ++i) Check(Le32(bin, static_cast<std::size_t>(offset + 4 * i)) < vertexCount);
    return;
  }
  Check(count == vertexCount);
  const JsonValue* min = accessor.Find("min");
  const JsonValue* max = accessor.Find("max");
  for (std::uint64_t i = 0; i < count * width; ++i) {
    const float value = FloatAt(bin, offset + 4 * i);
    Check(std::isfinite(value));
    // Bounds are tested only when both are present. They are narrowed to float because the stored
    // values are floats, and i % width picks the component: value 4 of a VEC3 is the y of the
    // second vertex.
    if (min != nullptr && max != nullptr) {
      Check(value >= static_cast<float>(At(*min, i % width).AsNumber()));
      Check(value <= static_cast<float>(At(*max, i % width).AsNumber()));
    }
  }
  if (!unitVectors) return;
  // The step of 12 bytes is three floats. Lengths are computed in double, and the tolerance leaves
  // room for the rounding of stored components.
  for (std::uint64_t i = 0; i < count; ++i) {
    const double x = FloatAt(bin, offset + 12 * i), y = FloatAt(bin, offset + 12 * i + 4), z = FloatAt(bin, offset + 12 * i + 8);
    Check(std::fabs(std::sqrt(x * x + y * y + z * z) - 1.0) < 1e-5);
  }
}

// The order of the checks matters: each length is proved to fit before anything behind it is read.
void CheckFile(const std::vector<std::uint8_t>& out, const GlbStats& stats, const GlbBuilder& builder) {
  // Header, JSON chunk, BIN chunk, nothing after.
  Check(out.size() >= 28 && Le32(out, 0) == 0x46546C67 && Le32(out, 4) == 2 && Le32(out, 8) == out.size());
  const std::uint32_t jsonLength = Le32(out, 12);
  // The 20 is the 12-byte file header plus the JSON chunk's 8-byte head, and the 8 is the BIN
  // chunk's head. The sum is made in 64 bits so that a huge length cannot wrap.
  Check(Le32(out, 16) == 0x4E4F534A && jsonLength % 4 == 0 && 20 + std::uint64_t(jsonLength) + 8 <= out.size());
  const std::size_t binAt = 20 + jsonLength;
  const std::uint32_t binLength = Le32(out, binAt);
  Check(Le32(out, binAt + 4) == 0x004E4942 && binLength % 4 == 0 && binAt + 8 + binLength == out.size());

  // The chunk's padding is part of this text, so it must be something the strict reader accepts
  // after the document.
  const std::string json(out.begin() + 20, out.begin() + 20 + jsonLength);
  const JsonParseResult parsed = ParseJson(json, 16, false);
  Check(parsed.ok && parsed.value.IsObject());
  const JsonValue& doc = parsed.value;
  const std::uint64_t bufferLength = Integer(At(doc.MemberOrNull("buffers"), 0), "byteLength");
  // The buffer states its unpadded length: 38 bytes of data sit in a chunk of 40. The first
  // comparison keeps the unsigned subtraction from wrapping.
  Check(bufferLength <= binLength && binLength - bufferLength < 4);
  // Cut at the declared length, so an accessor that reaches into the padding fails.
  const std::vector<std::uint8_t> bin(out.begin() + static_cast<std::ptrdiff_t>(binAt + 8),
                                      out.begin() + static_cast<std::ptrdiff_t>(binAt + 8 + bufferLength));
  // Covers views that no accessor names too, which CheckAccessor would not reach.
  for (const JsonValue& view : doc.MemberOrNull("bufferViews").Items()) {
    Check(Integer(view, "byteOffset") + Integer(view, "byteLength") <= bufferLength);
  }

  const std::span<const JsonValue> primitives = At(doc.MemberOrNull("meshes"), 0).MemberOrNull("primitives").Items();
  Check(primitives.size() == static_cast<std::size_t>(stats.primitives));
  // Materials are counted against primitives, not against what was added: three added materials
  // and one primitive must leave one in the file.
  Check(doc.MemberOrNull("materials").Items().size() == primitives.size());
  for (const JsonValue& primitive : primitives) {
    const JsonValue& attributes = primitive.MemberOrNull("attributes");
    const std::uint64_t position = Integer(attributes, "POSITION");
    // The position count is the reference that normals, uvs and index values are held to.
    const std::uint64_t vertexCount =
        Integer(At(doc.MemberOrNull("accessors"), position), "count");
    CheckAccessor(doc, bin, position, vertexCount);
    CheckAccessor(doc, bin, Integer(attributes, "NORMAL"), vertexCount, true);
    if (attributes.Find("TEXCOORD_0") != nullptr) CheckAccessor(doc, bin, Integer(attributes, "TEXCOORD_0"), vertexCount);
    CheckAccessor(doc, bin, Integer(primitive, "indices"), vertexCount);
  }
  Check(static_cast<std::uint64_t>(stats.triangles) == builder.trianglesWritten);
}

}  // namespace

// Each input gets a fresh builder. Textures and materials go in first, then triangles until the
// input or the budget runs out, and then the counters and the built file are checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  GlbBuilder builder;

  const int textures = in.Byte() % 3;
  for (int t = 0; t < textures; ++t) {
    // The image is 0 to 5 equal bytes, not a real PNG; only its length varies.
    std::vector<std::uint8_t> png(in.Byte() % 6, 0x89);
    builder.AddTexture(std::move(png), "image/png", in.Name());
  }
  const int materials = in.Byte() % 4;
  for (int m = 0; m < materials; ++m) {
    GlbMaterial appearance;
    for (double& channel : appearance.baseColor) channel = in.Number();
    // The remainder keeps its sign, so this runs from -3 to 3 while at most two textures exist:
    // negative and too large indices both occur.
    appearance.texture = static_cast<std::int8_t>(in.Byte()) % 4;
    appearance.alphaMask = (in.Byte() & 1) != 0;
    appearance.metallic = in.Number();
    appearance.roughness = in.Number();
    appearance.name = in.Name();
    builder.AddMaterial(appearance);
  }

  std::int32_t offered = 0;
  std::vector<GlbCorner> corners;
  std::vector<GlbMeshTriangle> mesh;
  // Every turn reads at least one byte, so the loop ends even if all meshes are empty. The budget
  // is tested between turns, so a last mesh may pass it by up to 78 triangles.
  while (!in.Empty() && offered < 4096) {
    const std::uint8_t form = in.Byte();
    if (form % 4 != 0) {
      const std::int32_t material = static_cast<std::int8_t>(in.Byte()) % 5;
      double p[3][3], n[3][3], uv[3][2];
      for (auto& corner : p) for (double& v : corner) v = in.Number();
      for (auto& corner : n) for (double& v : corner) v = in.Number();
      for (auto& corner : uv) for (double& v : corner) v = in.Number();
      // Refusals are expected here; the builder's counters, checked below, say what became of each.
      (void)builder.AddTriangle(material, p[0], n[0], uv[0], p[1], n[1], uv[1], p[2], n[2], uv[2]);
      ++offered;
      continue;
    }
    // A mesh: a few corners shared by triangles of any material, some naming a corner the
    // mesh lacks.
    corners.assign(in.Byte() % 9, GlbCorner{});
    for (GlbCorner& corner : corners) {
      for (double& v : corner.position) v = in.Number();
      for (double& v : corner.normal) v = in.Number();
      for (double& v : corner.uv) v = in.Number();
    }
    mesh.assign(in.Byte() % 80, GlbMeshTriangle{});
    for (GlbMeshTriangle& triangle : mesh) {
      triangle.material = static_cast<std::int8_t>(in.Byte()) % 5;
      // Places run from 0 to 9 but a mesh has at most 8 corners, so 8 and 9 are always missing.
      for (std::uint32_t& place : triangle.corners) place = in.Byte() % 10;
    }
    // A plain array, because std::vector<bool> has no bool pointer to hand over. It starts
    // uninitialised, so AddMesh must set every flag, refused triangles included.
    const std::unique_ptr<bool[]> stored(new bool[mesh.size()]);
    const std::uint64_t kept = builder.AddMesh(corners, mesh, stored.get());
    std::uint64_t counted = 0;
    for (std::size_t t = 0; t < mesh.size(); ++t) {
      counted += stored[t];
      if (!stored[t]) continue;
      // A triangle reported as stored must name existing corners: with 4 corners, one naming place
      // 7 has to be refused.
      for (const std::uint32_t place : mesh[t].corners) Check(place < corners.size());
    }
    Check(counted == kept);
    offered += static_cast<std::int32_t>(mesh.size());
  }
  // Refused triangles count as offered too, whichever way they came in.
  Check(builder.trianglesOffered == offered);
  // An upper bound, not an equality: a refused triangle need not appear in either drop counter.
  Check(builder.trianglesWritten + static_cast<std::uint64_t>(builder.degenerateDropped + builder.nonFiniteDropped) <=
        static_cast<std::uint64_t>(offered));

  std::vector<std::uint8_t> out;
  GlbStats stats;
  std::string error;
  if (builder.Build("korvane fuzz", out, stats, error)) {
    Check(error.empty());
    CheckFile(out, stats, builder);
  } else {
    // The texts are compared word for word, so rewording an error in the builder ends the run
    // here.
    Check(out.empty() && (error == "no triangles to export" || error == "exported model exceeds the 4 GB glb size limit"));
    // The empty-model error is allowed only when nothing was written.
    Check(builder.trianglesWritten == 0 || error != "no triangles to export");
  }
  return 0;
}
