/*
 * Validates a binary glTF file held in memory and lets tests read its contents back as numbers.
 * CheckGlb works from the outside in: first the header and the two chunks, then the JSON, then the
 * buffer, views, accessors and mesh primitives, each stage relying on the bounds proved by the
 * ones before. It fills the GlbFile on the way and returns at the first problem. Floats and
 * Indices do no checks of their own, so call them after CheckGlb has succeeded, with an accessor
 * index that exists.
 */
#include "GlbTestFile.h"

#include <cstring>

#include "Foundation/ParseJson.h"

namespace Korvane::Testing {

namespace {

// Assembles a little-endian value whatever the host byte order: 02 00 00 00 gives 2. The caller
// must ensure that at + 3 is inside the vector. Each byte is widened before shifting so that the
// top one cannot land in the sign bit of an int.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

// Accepts null so that the result of Find can be passed straight in; an absent member then counts
// as a failed read.
bool GetInt(const JsonValue* value, std::int64_t& out) { return value != nullptr && value->GetInt64(out); }

// Treats a missing member and one of the wrong type alike, so callers need a single null test.
const JsonValue* ArrayMember(const JsonValue& object, const char* key) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->IsArray() ? value : nullptr;
}

// Zero marks a type these checks do not support, which CheckGlb rejects.
int Components(std::string_view type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  return 0;
}

}  // namespace

// A missing member yields -1, so callers that cast the result to an index or size need to know the
// member exists.
std::int64_t GlbFile::Int(const JsonValue& object, const char* key) const {
  std::int64_t value = -1;
  GetInt(object.Find(key), value);
  return value;
}

std::vector<float> GlbFile::Floats(std::int64_t accessor) const {
  const JsonValue& object = json.Find("accessors")->Items()[std::size_t(accessor)];
  const JsonValue& view = json.Find("bufferViews")->Items()[std::size_t(Int(object, "bufferView"))];
  const auto offset = std::size_t(Int(view, "byteOffset"));
  const auto length = std::size_t(Int(view, "byteLength"));
  // The length comes from the view, not from the accessor's count; CheckGlb has made the two
  // agree, which also makes the length a multiple of 4.
  std::vector<float> values(length / 4);
  std::memcpy(values.data(), binChunk.data() + offset, length);
  return values;
}

std::vector<std::uint32_t> GlbFile::Indices(std::int64_t accessor) const {
  const JsonValue& object = json.Find("accessors")->Items()[std::size_t(accessor)];
  const JsonValue& view = json.Find("bufferViews")->Items()[std::size_t(Int(object, "bufferView"))];
  const auto offset = std::size_t(Int(view, "byteOffset"));
  const auto length = std::size_t(Int(view, "byteLength"));
  std::vector<std::uint32_t> values;
  for (std::size_t at = offset; at < offset + length; at += 4) values.push_back(ReadU32(binChunk, at));
  return values;
}

// Returns an empty string on success, otherwise the first problem found. After a failure the file
// may be partly filled.
std::string CheckGlb(const std::vector<std::uint8_t>& bytes, GlbFile& file) {
  // 12 bytes of header plus two chunk headers of 8 each; this covers the fixed-offset reads below.
  if (bytes.size() < 28) return "shorter than a header and two chunk headers";
  if (ReadU32(bytes, 0) != 0x46546C67 || std::memcmp(bytes.data(), "glTF", 4) != 0) return "magic is not glTF";
  if (ReadU32(bytes, 4) != 2) return "version is not 2";
  if (ReadU32(bytes, 8) != bytes.size()) return "total length differs from the file size";
  const std::size_t jsonLength = ReadU32(bytes, 12);
  if (jsonLength % 4 != 0) return "JSON chunk length not a multiple of 4";
  if (std::memcmp(bytes.data() + 16, "JSON", 4) != 0) return "first chunk is not JSON";
  // Must precede the reads at binAt, which need the 8 bytes of the second chunk header.
  if (20 + jsonLength + 8 > bytes.size()) return "JSON chunk runs past the file";
  const std::size_t binAt = 20 + jsonLength;
  const std::size_t binLength = ReadU32(bytes, binAt);
  if (binLength % 4 != 0) return "BIN chunk length not a multiple of 4";
  if (std::memcmp(bytes.data() + binAt + 4, "BIN\0", 4) != 0) return "second chunk is not BIN";
  // Demanding an exact end also rules out trailing bytes or a third chunk.
  if (binAt + 8 + binLength != bytes.size()) return "BIN chunk does not end the file";

  file.jsonChunk.assign(reinterpret_cast<const char*>(bytes.data()) + 20, jsonLength);
  // Drops the trailing space padding but keeps jsonChunk as stored. If there is nothing but
  // spaces, npos + 1 wraps to 0 and the text is empty.
  file.jsonText = file.jsonChunk.substr(0, file.jsonChunk.find_last_not_of(' ') + 1);
  file.binChunk.assign(bytes.begin() + std::ptrdiff_t(binAt + 8), bytes.end());
  JsonParseResult parsed = ParseJson(file.jsonChunk, 16, false);
  if (!parsed.ok) return "JSON does not parse: " + parsed.error;
  // Stored before the structural checks because Int and Indices read from the file, and the
  // pointers taken below point into this tree.
  file.json = std::move(parsed.value);

  const JsonValue* buffers = ArrayMember(file.json, "buffers");
  std::int64_t bufferLength = 0;
  if (buffers == nullptr || buffers->Items().size() != 1 || !GetInt(buffers->Items()[0].Find("byteLength"), bufferLength))
    return "no single buffer with a byteLength";
  // The chunk may exceed the buffer only by padding of up to 3 bytes: 13 bytes in a chunk of 16
  // pass, 12 in 16 do not.
  if (bufferLength > std::int64_t(binLength) || std::int64_t(binLength) - bufferLength >= 4)
    return "buffer byteLength does not match the BIN chunk";

  const JsonValue* views = ArrayMember(file.json, "bufferViews");
  if (views == nullptr) return "no bufferViews";
  for (const JsonValue& view : views->Items()) {
    std::int64_t buffer = -1, offset = -1, length = -1;
    if (!GetInt(view.Find("buffer"), buffer) || !GetInt(view.Find("byteOffset"), offset) ||
        !GetInt(view.Find("byteLength"), length) || buffer != 0 || offset < 0 || length < 0)
      return "bufferView without buffer 0, byteOffset and byteLength";
    if (offset + length > bufferLength) return "bufferView outside the buffer";
    if (offset % 4 != 0) return "bufferView not aligned to 4";
  }

  const JsonValue* accessors = ArrayMember(file.json, "accessors");
  if (accessors == nullptr) return "no accessors";
  for (const JsonValue& accessor : accessors->Items()) {
    std::int64_t view = -1, componentType = 0, count = -1;
    const JsonValue* type = accessor.Find("type");
    if (!GetInt(accessor.Find("bufferView"), view) || view < 0 || std::size_t(view) >= views->Items().size())
      return "accessor without a valid bufferView";
    if (!GetInt(accessor.Find("componentType"), componentType) || (componentType != 5126 && componentType != 5125))
      return "accessor component type is not float or unsigned int";
    if (!GetInt(accessor.Find("count"), count) || type == nullptr || Components(type->Text()) == 0)
      return "accessor without count or type";
    // Both accepted component types take 4 bytes, so a VEC3 accessor with count 4 needs a view of
    // exactly 48. This exact fit lets Floats and Indices read a whole view without looking at the
    // accessor's own count.
    if (file.Int(views->Items()[std::size_t(view)], "byteLength") != count * 4 * Components(type->Text()))
      return "accessor does not fill its bufferView";
  }

  const JsonValue* meshes = ArrayMember(file.json, "meshes");
  const JsonValue* materials = ArrayMember(file.json, "materials");
  if (meshes == nullptr || meshes->Items().size() != 1 || materials == nullptr) return "no single mesh or no materials";
  const JsonValue* primitives = ArrayMember(meshes->Items()[0], "primitives");
  if (primitives == nullptr || primitives->Items().empty()) return "mesh without primitives";
  for (const JsonValue& primitive : primitives->Items()) {
    const JsonValue* attributes = primitive.Find("attributes");
    std::int64_t position = -1, indices = -1, material = -1;
    if (attributes == nullptr || !GetInt(attributes->Find("POSITION"), position) ||
        !GetInt(primitive.Find("indices"), indices) || !GetInt(primitive.Find("material"), material))
      return "primitive without POSITION, indices or material";
    // POSITION is among these members, so this loop also proves the position index used for
    // vertexCount below.
    for (const JsonMember& attribute : attributes->Members()) {
      std::int64_t k = -1;
      if (!GetInt(&attribute.Value(), k) || k < 0 || std::size_t(k) >= accessors->Items().size())
        return "attribute refers to no accessor";
    }
    if (indices < 0 || std::size_t(indices) >= accessors->Items().size() || material < 0 ||
        std::size_t(material) >= materials->Items().size())
      return "primitive refers to no accessor or material";
    const std::int64_t vertexCount = file.Int(accessors->Items()[std::size_t(position)], "count");
    // Valid indices run from 0 to vertexCount - 1, so with 4 vertices an index of 4 fails.
    // Vertices that no index uses are accepted.
    for (const std::uint32_t index : file.Indices(indices)) {
      if (index >= vertexCount) return "index beyond the primitive's vertices";
    }
  }
  return {};
}

}  // namespace Korvane::Testing
