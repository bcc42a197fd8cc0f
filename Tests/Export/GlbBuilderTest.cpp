/*
 * Feeds materials, textures and triangles to GlbBuilder and examines the binary glTF file it
 * writes. A material or texture is added first and returns the index that later calls need;
 * AddTriangle or AddMesh then checks, merges and stores corners per material, and Build recentres
 * them and writes bytes and counts. BuildAndCheck runs Build and passes the bytes to CheckGlb,
 * which parses them into a GlbFile for the tests to read. Many expectations are exact text or
 * bits, so a harmless-looking change to order or number format shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Export/GlbBuilder.h"
#include "Export/GlbEncoding.h"
#include "Foundation/ParseJson.h"
#include "Foundation/Sha256.h"
#include "GlbTestFile.h"

namespace Korvane {
namespace {

using Testing::CheckGlb;
using Testing::GlbFile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The backslash is part of the text on purpose: in the JSON it has to appear doubled.
const char kGenerator[] = "KOR\\VANE for ARCHICAD 1.3.5";

// The defaults are a normal that points up in the host's frame and a zero uv, so a test that cares
// about positions alone can give just those.
struct Corner {
  double p[3];
  double n[3] = {0, 0, 1};
  double uv[2] = {0, 0};
};

bool Add(GlbBuilder& builder, std::int32_t material, const Corner& a, const Corner& b, const Corner& c) {
  return builder.AddTriangle(material, a.p, a.n, a.uv, b.p, b.n, b.uv, c.p, c.n, c.uv);
}

// A flat unit triangle in the host's ground plane, shifted along x.
bool AddFlat(GlbBuilder& builder, std::int32_t material, double x = 0) {
  return Add(builder, material, {{x, 0, 0}}, {{x + 1, 0, 0}}, {{x, 1, 0}});
}

// A texture of -1 means none. Opacity is not a field of its own but the fourth component of the
// base colour.
GlbMaterial Appearance(const char* name = "", double alpha = 1.0, std::int32_t texture = -1, bool mask = false) {
  GlbMaterial material;
  material.name = name;
  material.baseColor[3] = alpha;
  material.texture = texture;
  material.alphaMask = mask;
  return material;
}

// The file and the fault are filled when Build succeeds. After a failed Build the fault is still
// empty, so ok is what tells a refused build from a file that passed the check.
struct Built {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  GlbStats stats;
  std::string error;
  GlbFile file;
  std::string fault;  // CheckGlb's finding
};

Built BuildAndCheck(const GlbBuilder& builder) {
  Built built;
  built.ok = builder.Build(kGenerator, built.bytes, built.stats, built.error);
  if (built.ok) built.fault = CheckGlb(built.bytes, built.file);
  return built;
}

// The array must exist and have more than i items, as neither is tested here; use it for members
// the test expects to be present.
const JsonValue& Item(const JsonValue& root, const char* array, std::size_t i) { return root.Find(array)->Items()[i]; }

TEST(GlbBuilder, WritesAContainerThatPassesTheStructuralCheck) {
  GlbBuilder builder;
  const std::int32_t red = builder.AddMaterial(Appearance("red"));
  ASSERT_TRUE(AddFlat(builder, red));
  // The two triangles span x from 0 to 6 and y from 0 to 1. The centre is therefore (3, 0.5), and
  // the written bounds are -3 to 3 in x and -0.5 to 0.5 in z. Six vertices take 72 bytes of
  // positions and 72 of normals, and six indices take 24, which makes the buffer 168 bytes long.
  ASSERT_TRUE(AddFlat(builder, red, 5));
  const Built built = BuildAndCheck(builder);
  ASSERT_TRUE(built.ok) << built.error;
  EXPECT_EQ(built.fault, "");
  // The file starts with the letters glTF and the version 2 as a little-endian 32-bit number.
  EXPECT_EQ(std::memcmp(built.bytes.data(), "glTF\x02\0\0\0", 8), 0);
  // The header takes 12 bytes and the first chunk's length 4 more, so the chunk's type stands at
  // offset 16.
  EXPECT_EQ(std::memcmp(built.bytes.data() + 16, "JSON", 4), 0);

  const JsonValue& json = built.file.json;
  EXPECT_EQ(json.Find("asset")->ToString(), "{\"version\":\"2.0\",\"generator\":\"KOR\\\\VANE for ARCHICAD 1.3.5\"}");
  EXPECT_EQ(json.Find("scenes")->ToString(), "[{\"nodes\":[0]}]");
  EXPECT_EQ(json.Find("nodes")->ToString(), "[{\"mesh\":0}]");
  EXPECT_EQ(json.Find("samplers"), nullptr);
  // The whole document, compact, members in their fixed order.
  EXPECT_EQ(built.file.jsonText,
            "{\"asset\":{\"version\":\"2.0\",\"generator\":\"KOR\\\\VANE for ARCHICAD 1.3.5\"},\"scene\":0,"
            "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":"
            "{\"POSITION\":0,\"NORMAL\":1},\"indices\":2,\"material\":0}]}],\"materials\":[{\"name\":\"red\","
            "\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":0,\"roughnessFactor\":0.9},"
            "\"doubleSided\":true}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":6,"
            "\"type\":\"VEC3\",\"min\":[-3,0,-0.5],\"max\":[3,0,0.5]},{\"bufferView\":1,\"componentType\":5126,"
            "\"count\":6,\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5125,\"count\":6,\"type\":"
            "\"SCALAR\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":72,\"target\":34962},"
            "{\"buffer\":0,\"byteOffset\":72,\"byteLength\":72,\"target\":34962},{\"buffer\":0,\"byteOffset\":144,"
            "\"byteLength\":24,\"target\":34963}],\"buffers\":[{\"byteLength\":168}]}");

  EXPECT_EQ(built.stats.triangles, 2);
  EXPECT_EQ(built.stats.vertices, 6);
  EXPECT_EQ(built.stats.primitives, 1);
  EXPECT_EQ(built.stats.images, 0);
  // Without textures the running estimate is the BIN data's exact length.
  EXPECT_EQ(builder.estimatedBytes, built.file.binChunk.size());
  EXPECT_EQ(builder.EstimatedSize(), builder.estimatedBytes + 768 + 2048);
}

TEST(GlbBuilder, PadsTheJsonChunkWithSpaces) {
  // Names of 0 to 3 bytes give JSON texts of every length modulo 4.
  std::set<std::size_t> residues;
  for (const char* name : {"", "a", "ab", "abc", "abcd"}) {
    GlbBuilder builder;
    ASSERT_TRUE(AddFlat(builder, builder.AddMaterial(Appearance(name))));
    const Built built = BuildAndCheck(builder);
    ASSERT_EQ(built.fault, "") << name;
    // The outer remainder turns a padding of 4 into 0 when the length is already a multiple of
    // four. A text of 101 bytes needs 3 spaces, one of 104 needs none.
    const std::size_t padding = (4 - built.file.jsonText.size() % 4) % 4;
    residues.insert(padding);
    EXPECT_EQ(built.file.jsonChunk.size(), built.file.jsonText.size() + padding) << name;
    EXPECT_EQ(built.file.jsonChunk.substr(built.file.jsonText.size()), std::string(padding, ' ')) << name;
  }
  // Shows that the names really produced the four paddings 0 to 3; without this the loop could
  // pass while missing one.
  EXPECT_EQ(residues.size(), 4u);
}

TEST(GlbBuilder, PadsTheBinChunkWithZerosAndReportsTheUnpaddedBufferLength) {
  for (std::size_t pngLength = 1; pngLength <= 4; ++pngLength) {
    GlbBuilder builder;
    // The image consists of 0xFF bytes, so a padding byte, which must be 0, cannot be mistaken for
    // image data.
    const std::int32_t texture = builder.AddTexture(std::vector<std::uint8_t>(pngLength, 0xFF), "image/png", "tex");
    ASSERT_TRUE(AddFlat(builder, builder.AddMaterial(Appearance("", 1.0, texture))));
    const Built built = BuildAndCheck(builder);
    ASSERT_EQ(built.fault, "") << pngLength;
    // Three vertices with position, normal and uv, then three indices: 108 bytes, then the image.
    const std::size_t binLength = 3 * 32 + 3 * 4 + pngLength;
    const std::size_t padding = (4 - binLength % 4) % 4;
    // The buffer states the length of its data alone, while the chunk also holds the padding. With
    // 1 to 4 image bytes the data is 109 to 112 bytes long and the padding 3, 2, 1 and 0.
    EXPECT_EQ(built.file.Int(Item(built.file.json, "buffers", 0), "byteLength"), std::int64_t(binLength));
    ASSERT_EQ(built.file.binChunk.size(), binLength + padding);
    EXPECT_EQ(std::vector<std::uint8_t>(built.file.binChunk.begin() + std::ptrdiff_t(binLength), built.file.binChunk.end()),
              std::vector<std::uint8_t>(padding, 0));
    EXPECT_EQ(built.stats.imageBytesWritten, pngLength);
    // The estimate keeps three bytes of slack per image.
    EXPECT_EQ(builder.estimatedBytes, 3 * 32 + 3 * 4 + pngLength + 3);
  }
}

TEST(GlbBuilder, RecentresIntoTheYUpFrameAndBoundsTheAccessor) {
  // Box (0, 0, 5) to (20, 40, 9); the host point (12, 25, 6) lands at (2, 1, -5).
  GlbBuilder builder;
  const std::int32_t m = builder.AddMaterial(Appearance());
  // A host point (x, y, z) is written as (x - centreX, z - minZ, -(y - centreY)). With centre (10,
  // 20) and lowest height 5, the point (12, 25, 6) gives 12 - 10 = 2, 6 - 5 = 1 and -(25 - 20) =
  // -5. The model thus stands on height 0 with its middle over the origin.
  ASSERT_TRUE(Add(builder, m, {{0, 0, 5}}, {{20, 40, 9}}, {{12, 25, 6}}));
  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  EXPECT_EQ(built.stats.centreX, 10);
  EXPECT_EQ(built.stats.centreY, 20);
  EXPECT_EQ(built.stats.minZ, 5);
  EXPECT_EQ(built.stats.extentX, 20);
  EXPECT_EQ(built.stats.extentY, 40);
  EXPECT_EQ(built.stats.extentZ, 4);

  const std::vector<float> positions = built.file.Floats(0);
  EXPECT_EQ(positions, (std::vector<float>{-10, 0, 20, 10, 4, -20, 2, 1, -5}));
  const JsonValue& accessor = Item(built.file.json, "accessors", 0);
  // The bounds belong to the turned frame: the host's y from 0 to 40 appears as z from -20 to 20,
  // with the ends swapped by the change of sign.
  EXPECT_EQ(accessor.Find("min")->ToString(), "[-10,0,-20]");
  EXPECT_EQ(accessor.Find("max")->ToString(), "[10,4,20]");
  // Normals turn with the frame: host up (0, 0, 1) is glTF (0, 1, 0).
  EXPECT_EQ(built.file.Floats(1), (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST(GlbBuilder, AccessorBoundsKeepNineSignificantDigits) {
  GlbBuilder builder;
  const std::int32_t m = builder.AddMaterial(Appearance());
  // Neither 0.1 nor 1/3 has an exact float, so the rounding shows in the text. Nine significant
  // digits are enough to name one float uniquely, and the bounds therefore read back as exactly
  // the values in the buffer.
  ASSERT_TRUE(Add(builder, m, {{0, 0, 0}}, {{0.1, 0, 0}}, {{0, 1.0 / 3.0, 0}}));
  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  // x runs from -0.05 to 0.05, z from -(0 - 1/6) down to -(1/3 - 1/6), each as its float.
  EXPECT_NE(built.file.jsonText.find("\"min\":[-0.0500000007,0,-0.166666672],\"max\":[0.0500000007,0,0.166666672]}"),
            std::string::npos);
}

// The bounds are the first extreme of the written positions in vertex order, bit for bit:
// a zero bound keeps the sign of the first vertex that reaches it.
TEST(GlbBuilder, BoundsEachAccessorByItsWrittenPositionsDownToTheSignOfZero) {
  constexpr double kTiny = 1e-300;  // a difference that rounds to a float zero of its sign
  struct Triangle {
    std::int32_t material;
    Corner corners[3];
  };
  struct Case {
    const char* name;
    std::vector<Triangle> triangles;
  };
  // 0.0 and -0.0 compare equal, so the order in which vertices arrive decides which of them
  // becomes the bound. With kTiny the zero arises from rounding: the box runs from -1e-300 to
  // 1e-300 around the centre 0, and each end narrows to a float zero that keeps its sign.
  const Case cases[] = {
      {"height -0 then +0", {{0, {{{0, 0, -0.0}}, {{1, 0, 0.0}}, {{0, 1, 2}}}}}},
      {"height +0 then -0", {{0, {{{0, 0, 0.0}}, {{1, 0, -0.0}}, {{0, 1, 2}}}}}},
      {"lowest +0 in one material, -0 in the next",
       {{0, {{{0, 0, 0.0}}, {{1, 0, 1}}, {{0, 1, 2}}}}, {1, {{{5, 0, -0.0}}, {{6, 0, 1}}, {{5, 1, 2}}}}}},
      {"x within a float zero of the centre, +0 first",
       {{0, {{{kTiny, 0, 0}}, {{-kTiny, 1, 0}}, {{0.0, 0, 1}}}}}},
      {"x within a float zero of the centre, -0 first",
       {{0, {{{-kTiny, 0, 0}}, {{kTiny, 1, 0}}, {{0.0, 0, 1}}}}}},
      {"y within a float zero of the centre", {{0, {{{0, kTiny, 0}}, {{1, -kTiny, 0}}, {{0, 0.0, 1}}}}}},
      {"two materials on one centre",
       {{0, {{{-3, 0, 0}}, {{-1, 2, 0}}, {{-2, 1, 1}}}}, {1, {{{1, -2, 4}}, {{3, 0, 4}}, {{2, 1, 5}}}}}},
  };
  for (const Case& test : cases) {
    GlbBuilder builder;
    // Both materials exist in every case, but one without triangles gets no primitive. The number
    // of checked accessors is therefore compared with the primitives and not with the materials.
    builder.AddMaterial(Appearance("a"));
    builder.AddMaterial(Appearance("b"));
    for (const Triangle& t : test.triangles) {
      ASSERT_TRUE(Add(builder, t.material, t.corners[0], t.corners[1], t.corners[2])) << test.name;
    }
    const Built built = BuildAndCheck(builder);
    ASSERT_EQ(built.fault, "") << test.name;
    const JsonValue* accessors = built.file.json.Find("accessors");
    ASSERT_NE(accessors, nullptr);
    std::size_t checked = 0;
    for (std::size_t k = 0; k < accessors->Size(); ++k) {
      const JsonValue& accessor = accessors->Items()[k];
      // Positions are the accessors with bounds; normals and indices are passed over.
      if (accessor.Find("min") == nullptr) continue;
      const std::vector<float> positions = built.file.Floats(std::int64_t(k));
      float low[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
      float high[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
      for (std::size_t v = 0; v + 2 < positions.size(); v += 3) {
        for (int i = 0; i < 3; ++i) {
          // std::min and std::max return their first argument when both are equal. The bound found
          // so far stands first, so a later zero of the other sign does not replace it, and
          // swapping the arguments would change the expected text.
          low[i] = std::min(low[i], positions[v + std::size_t(i)]);
          high[i] = std::max(high[i], positions[v + std::size_t(i)]);
        }
      }
      std::string expected = "\"min\":[";
      for (int i = 0; i < 3; ++i) expected += (i > 0 ? "," : "") + FormatNumberG9(low[i]);
      expected += "],\"max\":[";
      for (int i = 0; i < 3; ++i) expected += (i > 0 ? "," : "") + FormatNumberG9(high[i]);
      expected += "]";
      // The bounds are looked for in the raw JSON text, where the sign of a zero is visible; a
      // comparison of numbers would accept either zero.
      EXPECT_NE(built.file.jsonText.find(expected), std::string::npos) << test.name << ": " << expected;
      ++checked;
    }
    EXPECT_EQ(checked, built.stats.primitives) << test.name;
  }
}

TEST(GlbBuilder, MergesOnlyBitIdenticalVertices) {
  GlbBuilder builder;
  const std::int32_t soft = builder.AddMaterial(Appearance());
  const std::int32_t hard = builder.AddMaterial(Appearance());
  // Two triangles sharing an edge with the same normals and uvs: four vertices.
  ASSERT_TRUE(Add(builder, soft, {{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}));
  // Two corners repeat the first triangle's vertices 1 and 2, and the new one becomes vertex 3,
  // hence the indices 1, 3, 2.
  ASSERT_TRUE(Add(builder, soft, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}));
  // The same corners with another normal on the second triangle: a hard edge, six vertices.
  ASSERT_TRUE(Add(builder, hard, {{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}));
  ASSERT_TRUE(Add(builder, hard, {{1, 0, 0}, {0, 1, 1}}, {{1, 1, 0}, {0, 1, 1}}, {{0, 1, 0}, {0, 1, 1}}));
  EXPECT_EQ(builder.materials[std::size_t(soft)].vertices.size(), 4u);
  EXPECT_EQ(builder.materials[std::size_t(soft)].indices, (Korvane::GlbIndices{0, 1, 2, 1, 3, 2}));
  EXPECT_EQ(builder.materials[std::size_t(hard)].vertices.size(), 6u);
  // +0.0 and -0.0 are different keys; a normal's length does not matter.
  GlbBuilder zeros;
  const std::int32_t z = zeros.AddMaterial(Appearance());
  const double plus[3] = {0.0, 0, 0}, minus[3] = {-0.0, 0, 0}, up[3] = {0, 0, 1}, longUp[3] = {0, 0, 7}, uv[2] = {0, 0};
  // AddVertex returns the index of an equal vertex when there is one and appends a new vertex
  // otherwise.
  EXPECT_EQ(zeros.AddVertex(z, plus, up, uv), 0u);
  EXPECT_EQ(zeros.AddVertex(z, minus, up, uv), 1u);
  // The normal is brought to length 1 before the comparison, so (0, 0, 7) meets the vertex stored
  // with (0, 0, 1).
  EXPECT_EQ(zeros.AddVertex(z, plus, longUp, uv), 0u);
  // Two vertices of 24 bytes, three floats each for position and normal. The merged third call
  // adds nothing, and no uv is counted because the material has no texture.
  EXPECT_EQ(zeros.estimatedBytes, 48u);
}

// Where FillMixedMesh sends each triangle.
using TriangleSink = std::function<void(std::int32_t material, const Corner&, const Corner&, const Corner&)>;

// Thousands of triangles drawn from small pools of corners, so most vertices come back many
// times, some differ only in normal or uv, and the pools hold -0.0 beside 0.0, normals and
// uvs that round to the same floats, and NaN and infinite values that are replaced.
void FillMixedMesh(GlbBuilder& builder, const TriangleSink& add) {
  // The pools are small so that corners repeat. Reordering or extending one changes which
  // triangles are drawn, and with them the counts and the digest expected below.
  const double coordinates[] = {0.0, -0.0, 1.0, 2.5, -3.75, 1e-7};
  const double normals[][3] = {{0, 0, 1}, {0, 0, 7},     {-0.0, 0, 1}, {0, -0.0, 1},      {kNaN, 0, 1},
                               {0, 0, 0}, {1e-13, 0, 0}, {1, 1, 0},    {1, 1, 1 + 1e-12}, {1, 1, 1}};
  const double uvs[][2] = {{0, 0},     {-0.0, 0},          {kNaN, 0.5},   {kInf, 0.25},
                           {0.1, 0.2}, {0.1 + 1e-12, 0.2}, {1e39, -0.0}, {0.75, 1.0}};
  const std::int32_t texture = builder.AddTexture({1, 2, 3, 4, 5}, "image/png", "bark");
  const std::int32_t unusedTexture = builder.AddTexture({6, 7}, "image/png", "unused");
  const std::int32_t plain = builder.AddMaterial(Appearance("plain \"x\"\n"));
  const std::int32_t textured = builder.AddMaterial(Appearance("textured", 0.5, texture));
  // Neither this material nor its texture gets a triangle, so a correct file contains no trace of
  // them.
  builder.AddMaterial(Appearance("never used", 1.0, unusedTexture));
  const std::int32_t masked = builder.AddMaterial(Appearance("", 1.0, texture, true));
  const std::int32_t drawn[] = {plain, textured, masked};

  // The fixed start value makes every call produce the same triangles in the same order. The
  // digest test depends on that, and so does the mesh test, which sets up two builders with this
  // function.
  std::uint32_t state = 12345;
  auto draw = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat after a few steps, so they are shifted out before
    // the remainder is taken. Unsigned overflow in the line above wraps, which is intended.
    return (state >> 8) % n;
  };
  for (int t = 0; t < 30000; ++t) {
    Corner corners[3];
    for (Corner& corner : corners) {
      for (double& p : corner.p) p = coordinates[draw(std::size(coordinates))];
      const auto& normal = normals[draw(std::size(normals))];
      const auto& uv = uvs[draw(std::size(uvs))];
      std::copy(std::begin(normal), std::end(normal), corner.n);
      std::copy(std::begin(uv), std::end(uv), corner.uv);
    }
    add(drawn[draw(3)], corners[0], corners[1], corners[2]);
  }
  // A hundred by a hundred quads of distinct corners far from the origin, for a table
  // that grows many times over.
  for (int j = 0; j < 100; ++j) {
    for (int i = 0; i < 100; ++i) {
      // At 100000 neighbouring floats are about 0.008 apart, coarse against steps of 0.1.
      // Narrowing these coordinates before the centre is subtracted would move the written
      // positions and change the digest.
      const double x = 1e5 + 0.1 * i, y = -2e5 + 0.1 * j;
      add(textured, {{x, y, 0}, {0, 0, 1}, {0.1 * i, 0.1 * j}},
          {{x + 0.1, y, 0.01 * i}, {0, 0, 1}, {0.1 * i + 0.1, 0.1 * j}},
          {{x, y + 0.1, 0}, {0, 0, 1}, {0.1 * i, 0.1 * j + 0.1}});
    }
  }
}

// The digest pins the whole file: which corners merge, the order vertices are stored in,
// and every value and offset written.
TEST(GlbBuilder, KeepsTheVertexOrderAndEveryByteOfItsFiles) {
  GlbBuilder builder;
  FillMixedMesh(builder, [&builder](std::int32_t material, const Corner& a, const Corner& b, const Corner& c) {
    Add(builder, material, a, b, c);
  });
  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  // 30000 drawn triangles and 100 x 100 from the grid make 40000 offered. The 1370 that are
  // missing had corners that coincide or lie on one line, which small pools produce now and then.
  EXPECT_EQ(built.stats.triangles, 38630);
  EXPECT_EQ(built.stats.vertices, 41249);
  EXPECT_EQ(Sha256Hex(built.bytes.data(), built.bytes.size()),
            "c02b68b6f5021d92be3e9ac2bb9d1f9bf0c7c39fc2ba1f9cad1b84c55d008f0c");
}

// The mixed mesh, and a material that does not exist now and then, added one by one and
// again through AddMesh in meshes of changing length, some of them announced by Reserve.
// Within a mesh a corner is now shared by every triangle with its values (in any material),
// now given again under a place of its own: every result, counter, vertex, index and byte
// the same.
TEST(GlbBuilder, AddsMeshesAsTrianglesOneByOne) {
  // Keeps each triangle with the answer the one-by-one builder gave for it, to be compared with
  // the flag AddMesh sets for the same triangle.
  struct Offered {
    std::int32_t material;
    Corner corners[3];
    bool stored;
  };
  GlbBuilder single;
  std::vector<Offered> offered;
  FillMixedMesh(single, [&](std::int32_t material, const Corner& a, const Corner& b, const Corner& c) {
    offered.push_back({material, {a, b, c}, Add(single, material, a, b, c)});
    // The setup creates materials 0 to 3, so 7 does not exist and the triangle is refused. It is
    // recorded like the others, because AddMesh must refuse it in the same place.
    if (offered.size() % 97 == 0) offered.push_back({7, {a, b, c}, Add(single, 7, a, b, c)});
  });
  GlbBuilder batched;
  // Drops the triangles and keeps the setup: the second builder gets the same textures and
  // materials under the same indices, and its triangles come through AddMesh below.
  FillMixedMesh(batched, [](std::int32_t, const Corner&, const Corner&, const Corner&) {});

  std::vector<GlbCorner> corners;
  std::vector<GlbMeshTriangle> triangles;
  // Keyed by bytes and not by value, so 0.0 and -0.0 remain different corners and a NaN can be
  // found again, which a comparison of doubles would not allow.
  std::map<std::string, std::uint32_t> places;  // a corner's bytes -> its place in the mesh
  std::uint32_t state = 7;
  for (std::size_t first = 0; first < offered.size();) {
    state = state * 1664525u + 1013904223u;
    // A mesh has 1 to 200 triangles, and the last one is cut to what is left.
    const std::size_t n = std::min<std::size_t>(1 + (state >> 8) % 200, offered.size() - first);
    corners.clear();
    triangles.clear();
    places.clear();
    for (std::size_t t = first; t < first + n; ++t) {
      GlbMeshTriangle triangle{offered[t].material, {}};
      for (int k = 0; k < 3; ++k) {
        const Corner& given = offered[t].corners[k];
        GlbCorner corner;
        std::copy(given.p, given.p + 3, corner.position);
        std::copy(given.n, given.n + 3, corner.normal);
        std::copy(given.uv, given.uv + 2, corner.uv);
        const std::string bytes(reinterpret_cast<const char*>(&corner), sizeof corner);
        state = state * 1664525u + 1013904223u;
        const auto known = places.find(bytes);
        // Even a known corner is at times given a second place, after which the map points to the
        // newer one. The builder has to merge such copies by their values, since their places in
        // the mesh differ.
        if (known != places.end() && state % 4 != 0) {
          triangle.corners[k] = known->second;
        } else {
          triangle.corners[k] = static_cast<std::uint32_t>(corners.size());
          places[bytes] = triangle.corners[k];
          corners.push_back(corner);
        }
      }
      triangles.push_back(triangle);
    }
    // Reserve is a hint: called for some meshes and not for others, it must not alter a vertex, an
    // index or the estimate. The next line names a material that does not exist, which has to be
    // tolerated.
    if (state % 5 == 0) batched.Reserve(triangles.front().material, n);
    if (state % 7 == 0) batched.Reserve(-1, n);
    // A plain array is used because std::vector<bool> packs its bits and has no bool pointer to
    // hand over.
    const std::unique_ptr<bool[]> stored(new bool[n]);
    std::uint64_t storedCount = 0;
    for (std::size_t i = 0; i < n; ++i) storedCount += offered[first + i].stored;
    ASSERT_EQ(batched.AddMesh(corners, triangles, stored.get()), storedCount) << "mesh from " << first;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(stored[i], offered[first + i].stored) << "triangle " << first + i;
    first += n;
  }
  // An empty mesh stores nothing and does not need a place for its flags. The counters compared
  // next show that it was not counted as an offer either.
  EXPECT_EQ(batched.AddMesh({}, {}, nullptr), 0u);

  EXPECT_EQ(batched.trianglesOffered, single.trianglesOffered);
  EXPECT_EQ(batched.degenerateDropped, single.degenerateDropped);
  EXPECT_EQ(batched.nonFiniteDropped, single.nonFiniteDropped);
  EXPECT_EQ(batched.trianglesWritten, single.trianglesWritten);
  EXPECT_EQ(batched.estimatedBytes, single.estimatedBytes);
  ASSERT_EQ(batched.materials.size(), single.materials.size());
  for (std::size_t m = 0; m < single.materials.size(); ++m) {
    const GlbMaterial& one = single.materials[m];
    const GlbMaterial& other = batched.materials[m];
    EXPECT_EQ(other.indices, one.indices) << "material " << m;
    ASSERT_EQ(other.vertices.size(), one.vertices.size()) << "material " << m;
    for (std::size_t v = 0; v < one.vertices.size(); ++v) {
      // Compares bits, since a comparison by value would treat 0.0 and -0.0 as the same vertex.
      ASSERT_EQ(std::memcmp(&other.vertices[v], &one.vertices[v], 44), 0) << "material " << m << " vertex " << v;
    }
  }
  EXPECT_EQ(BuildAndCheck(batched).bytes, BuildAndCheck(single).bytes);
}

TEST(GlbBuilder, ReplacesUnusableNormalsAndTextureCoordinates) {
  GlbBuilder builder;
  const std::int32_t texture = builder.AddTexture({1, 2, 3, 4}, "image/png", "");
  // The texture is needed for this test: uvs are written just for a material that has one, and
  // without it there would be no third accessor of floats to read.
  const std::int32_t m = builder.AddMaterial(Appearance("", 1.0, texture));
  // A zero normal, a NaN normal and an infinite one all become host up, glTF (0, 1, 0);
  // a NaN or infinite uv becomes 0, and uvs are written as stored, not flipped.
  ASSERT_TRUE(Add(builder, m, {{0, 0, 0}, {0, 0, 0}, {kNaN, 0.25}}, {{1, 0, 0}, {kNaN, 0, 1}, {0.5, kInf}},
                  {{0, 1, 0}, {kInf, 0, 0}, {0.75, 0.125}}));
  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  EXPECT_EQ(built.file.Floats(1), (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(built.file.Floats(2), (std::vector<float>{0, 0.25f, 0.5f, 0, 0.75f, 0.125f}));
}

TEST(GlbBuilder, RefusesTrianglesAndCountsWhy) {
  GlbBuilder builder;
  const std::int32_t m = builder.AddMaterial(Appearance());
  struct Case {
    const char* what;
    std::int32_t material;
    Corner a, b, c;
    std::int32_t degenerate, nonFinite;
  };
  // The checks have an order. A triangle with an infinite coordinate counts as non-finite even
  // when its corners lie on one line, and an unknown material moves neither counter. In the last
  // row the box runs from 0 to 1e39, so the recentred corners lie 5e38 from the middle, beyond a
  // float's largest value of about 3.4e38.
  const Case cases[] = {
      {"unknown material", 1, {{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, 0, 0},
      {"negative material", -1, {{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, 0, 0},
      {"corners on one line", m, {{0, 0, 0}}, {{1, 1, 1}}, {{2, 2, 2}}, 1, 0},
      {"tiny area", m, {{0, 0, 0}}, {{1e-13, 0, 0}}, {{0, 1e-13, 0}}, 1, 0},
      {"infinite coordinate on a line", m, {{0, 0, 0}}, {{kInf, 0, 0}}, {{2, 0, 0}}, 0, 1},
      {"NaN coordinate", m, {{0, 0, kNaN}}, {{1, 0, 0}}, {{0, 1, 0}}, 0, 1},
      {"beyond what a float can hold once recentred", m, {{0, 0, 0}}, {{1e39, 0, 0}}, {{0, 1, 0}}, 0, 1},
  };
  std::int32_t offered = 0;
  for (const Case& c : cases) {
    // The builder is shared by the whole table, so the counters are compared with their values
    // before the call.
    const std::int32_t degenerate = builder.degenerateDropped, nonFinite = builder.nonFiniteDropped;
    EXPECT_FALSE(Add(builder, c.material, c.a, c.b, c.c)) << c.what;
    // An offer is counted before the triangle is judged, whatever the reason for refusing it.
    EXPECT_EQ(builder.trianglesOffered, ++offered) << c.what;
    EXPECT_EQ(builder.degenerateDropped - degenerate, c.degenerate) << c.what;
    EXPECT_EQ(builder.nonFiniteDropped - nonFinite, c.nonFinite) << c.what;
  }
  // A NaN normal is not a reason to refuse.
  EXPECT_TRUE(Add(builder, m, {{0, 0, 0}, {kNaN, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}));
  EXPECT_EQ(builder.trianglesWritten, 1u);

  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  // Eight offers are one stored triangle, two degenerate, three non-finite and the two with an
  // unknown material, which appear in no count of reasons.
  EXPECT_EQ(built.stats.trianglesOffered, 8);
  EXPECT_EQ(built.stats.degenerateDropped, 2);
  EXPECT_EQ(built.stats.nonFiniteDropped, 3);
}

// A triangle of a mesh that names a corner the mesh does not have is offered and not stored,
// and the mesh's other triangles are added as ever.
TEST(GlbBuilder, RefusesMeshTrianglesThatNameMissingCorners) {
  GlbBuilder builder;
  const std::int32_t m = builder.AddMaterial(Appearance());
  const GlbCorner corners[] = {{{0, 0, 0}, {0, 0, 1}, {}}, {{1, 0, 0}, {0, 0, 1}, {}}, {{0, 1, 0}, {0, 0, 1}, {}}};
  // The mesh has corners 0 to 2, so 3 is the first missing one and 0xFFFFFFFF the largest index
  // possible. The bad index stands last in one triangle and first in the other.
  const GlbMeshTriangle triangles[] = {{m, {0, 1, 3}}, {m, {0, 1, 2}}, {m, {0xFFFFFFFFu, 1, 2}}, {m, {2, 1, 0}}};
  // Every flag starts as the opposite of what is expected, which proves that AddMesh writes all
  // four, for refused triangles too.
  bool stored[4] = {true, false, true, false};
  EXPECT_EQ(builder.AddMesh(corners, triangles, stored), 2u);
  EXPECT_FALSE(stored[0]);
  EXPECT_TRUE(stored[1]);
  EXPECT_FALSE(stored[2]);
  EXPECT_TRUE(stored[3]);
  EXPECT_EQ(builder.trianglesOffered, 4);
  // A missing corner is no geometric reason, so neither drop counter moves; the refusal can be
  // seen in the flags and in the returned count.
  EXPECT_EQ(builder.degenerateDropped + builder.nonFiniteDropped, 0);
  EXPECT_EQ(builder.materials[0].indices, (GlbIndices{0, 1, 2, 2, 1, 0}));
}

TEST(GlbBuilder, FailsWithoutAcceptedTriangles) {
  GlbBuilder empty;
  GlbBuilder refusedOnly;
  refusedOnly.AddMaterial(Appearance());
  EXPECT_FALSE(Add(refusedOnly, 0, {{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}));
  for (const GlbBuilder* builder : {&empty, &refusedOnly}) {
    // The output and the error start with old content to show that a failed Build empties the one
    // and overwrites the other.
    std::vector<std::uint8_t> out = {1, 2, 3};
    GlbStats stats;
    std::string error = "old";
    EXPECT_FALSE(builder->Build(kGenerator, out, stats, error));
    EXPECT_EQ(error, "no triangles to export");
    EXPECT_TRUE(out.empty());
  }
}

TEST(GlbBuilder, LeavesOutMaterialsAndTexturesWithoutTriangles) {
  GlbBuilder builder;
  const std::int32_t unusedTexture = builder.AddTexture({9, 9, 9}, "image/png", "unused");
  // Written indices are counted anew over what is used: this texture is 1 in the builder and 0 in
  // the file, and the materials 1 and 3 become 0 and 1.
  const std::int32_t usedTexture = builder.AddTexture({7, 7, 7, 7, 7}, "image/jpeg", "used \"leaf\"");
  builder.AddMaterial(Appearance("empty", 1.0, unusedTexture));
  const std::int32_t plain = builder.AddMaterial(Appearance("plain"));
  builder.AddMaterial(Appearance("empty too"));
  const std::int32_t textured = builder.AddMaterial(Appearance("textured", 1.0, usedTexture));
  ASSERT_TRUE(AddFlat(builder, plain));
  ASSERT_TRUE(AddFlat(builder, textured, 3));
  ASSERT_TRUE(AddFlat(builder, textured, 6));

  const Built built = BuildAndCheck(builder);
  ASSERT_EQ(built.fault, "");
  const JsonValue& json = built.file.json;
  EXPECT_EQ(json.Find("meshes")->ToString(),
            "[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2,\"material\":0},"
            "{\"attributes\":{\"POSITION\":3,\"NORMAL\":4,\"TEXCOORD_0\":5},\"indices\":6,\"material\":1}]}]");
  ASSERT_EQ(json.Find("materials")->Items().size(), 2u);
  EXPECT_EQ(Item(json, "materials", 0).Find("name")->Text(), "plain");
  EXPECT_EQ(Item(json, "materials", 1).Find("name")->Text(), "textured");
  EXPECT_EQ(Item(json, "materials", 1).Find("pbrMetallicRoughness")->Find("baseColorTexture")->ToString(),
            "{\"index\":0}");
  // Only the used texture becomes an image; its view follows the seven primitive views.
  EXPECT_EQ(json.Find("samplers")->ToString(),
            "[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}]");
  EXPECT_EQ(json.Find("textures")->ToString(), "[{\"sampler\":0,\"source\":0}]");
  EXPECT_EQ(json.Find("images")->ToString(),
            "[{\"bufferView\":7,\"mimeType\":\"image/jpeg\",\"name\":\"used \\\"leaf\\\"\"}]");
  // The plain material needs three views, for positions, normals and indices. The textured one
  // needs a fourth for its uvs, and the image brings the total to 3 + 4 + 1 = 8.
  EXPECT_EQ(json.Find("bufferViews")->Items().size(), 8u);
  // The plain material's three vertices take 36 bytes of positions and 36 of normals, so its
  // indices start at 72 and fill 3 x 4 = 12 bytes.
  EXPECT_EQ(Item(json, "bufferViews", 2).ToString(), "{\"buffer\":0,\"byteOffset\":72,\"byteLength\":12,\"target\":34963}");
  // A target describes vertex or index data; the view of an image has none.
  EXPECT_EQ(Item(json, "bufferViews", 7).Find("target"), nullptr);
  EXPECT_EQ(Item(json, "accessors", 6).ToString(),
            "{\"bufferView\":6,\"componentType\":5125,\"count\":6,\"type\":\"SCALAR\"}");
  EXPECT_EQ(built.stats.primitives, 2);
  EXPECT_EQ(built.stats.images, 1);
  EXPECT_EQ(built.stats.imageBytesWritten, 5u);
  EXPECT_EQ(built.stats.vertices, 9);

  // With only the unused texture left there is no image and no sampler.
  GlbBuilder noImage;
  const std::int32_t lonely = noImage.AddTexture({1}, "image/png", "");
  // This material has the texture but gets no triangle, so the texture must vanish together with
  // it.
  noImage.AddMaterial(Appearance("", 1.0, lonely));
  ASSERT_TRUE(AddFlat(noImage, noImage.AddMaterial(Appearance())));
  const Built plainOnly = BuildAndCheck(noImage);
  ASSERT_EQ(plainOnly.fault, "");
  for (const char* member : {"samplers", "textures", "images"}) EXPECT_EQ(plainOnly.file.json.Find(member), nullptr);
}

TEST(GlbBuilder, ChoosesTheAlphaModeFromMaskAndOpacity) {
  struct Case {
    double alpha;
    bool mask;
    const char* written;  // the alpha as written, clamped to [0, 1]
    const char* tail;     // the material object after pbrMetallicRoughness
  };
  // The mask flag wins over opacity: 0.2 with a mask is written as MASK, not BLEND. Without it,
  // 0.5 blends while 0.9995 already counts as opaque and gets no alphaMode, although its value is
  // written unchanged. Values outside 0 to 1 are clamped, so 1.5 is opaque and -1 blends.
  const Case cases[] = {
      {0.5, false, "0.5", ",\"alphaMode\":\"BLEND\",\"doubleSided\":true}"},
      {0.9995, false, "0.9995", ",\"doubleSided\":true}"},
      {0.2, true, "0.2", ",\"alphaMode\":\"MASK\",\"alphaCutoff\":0.5,\"doubleSided\":true}"},
      {1.0, true, "1", ",\"alphaMode\":\"MASK\",\"alphaCutoff\":0.5,\"doubleSided\":true}"},
      {1.5, false, "1", ",\"doubleSided\":true}"},
      {-1.0, false, "0", ",\"alphaMode\":\"BLEND\",\"doubleSided\":true}"},
  };
  for (const Case& c : cases) {
    GlbBuilder builder;
    GlbMaterial look = Appearance("", c.alpha, -1, c.mask);
    // Colour and metallic get values other than their defaults, so the expected text also proves
    // that they are passed through.
    look.baseColor[0] = 0.25;
    look.metallic = 1;
    ASSERT_TRUE(AddFlat(builder, builder.AddMaterial(look)));
    const Built built = BuildAndCheck(builder);
    ASSERT_EQ(built.fault, "");
    const std::string expected = "\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.25,1,1," + std::string(c.written) +
                                 "],\"metallicFactor\":1,\"roughnessFactor\":0.9}" + c.tail + "]";
    EXPECT_NE(built.file.jsonText.find(expected), std::string::npos) << expected;
  }
  GlbBuilder oneSided;
  GlbMaterial look = Appearance();
  look.doubleSided = false;
  ASSERT_TRUE(AddFlat(oneSided, oneSided.AddMaterial(look)));
  const Built built = BuildAndCheck(oneSided);
  // glTF takes a missing doubleSided as false, so the member is left out rather than written.
  EXPECT_EQ(Item(built.file.json, "materials", 0).Find("doubleSided"), nullptr);
}

TEST(GlbBuilder, AddsOnlyNonEmptyTextures) {
  GlbBuilder builder;
  // An empty image gives -1, the value by which a material says it has no texture, so the result
  // can be passed on unchecked. It takes no slot either: the next texture still gets index 0.
  EXPECT_EQ(builder.AddTexture({}, "image/png", "none"), -1);
  EXPECT_EQ(builder.AddTexture({1, 2}, "image/png", "a"), 0);
  EXPECT_EQ(builder.AddTexture({3}, "image/png", "b"), 1);
  EXPECT_EQ(builder.textures.size(), 2u);
  // The images have 2 and 1 bytes, and each adds 3 bytes of slack for alignment, 9 in all.
  EXPECT_EQ(builder.estimatedBytes, 2u + 3 + 1 + 3);
}

TEST(GlbContainer, LengthPadsBothChunksAndMarksTheLimit) {
  // JSON length 101 takes 3 spaces; BIN length 1000 needs none.
  EXPECT_EQ(GlbFileLength(101, 1000), 12u + 8 + 104 + 8 + 1000);
  // Both chunks are rounded up on their own: 4 bytes of JSON stay 4 and one byte of data becomes
  // 4, which makes 36 with the headers.
  EXPECT_EQ(GlbFileLength(4, 1), 12u + 8 + 4 + 8 + 4);
  // The file header, two chunk headers and 100 bytes of JSON take 12 + 8 + 8 + 100 = 128 bytes.
  // Leaving 3 more for padding keeps the file within the limit, while one byte above the remainder
  // passes it.
  EXPECT_LE(GlbFileLength(100, kGlbMaxFileLength - 128 - 3), kGlbMaxFileLength);
  EXPECT_GT(GlbFileLength(100, kGlbMaxFileLength - 128 + 1), kGlbMaxFileLength);
}

TEST(GlbEncoding, WritesNumbersAndStringsAsJsonWants) {
  EXPECT_EQ(FormatNumberG6(1.0), "1");
  EXPECT_EQ(FormatNumberG6(0.9), "0.9");
  EXPECT_EQ(FormatNumberG6(0.123456789), "0.123457");
  // An exponent with a leading zero is valid JSON, so the form the number formatting yields can
  // stay.
  EXPECT_EQ(FormatNumberG6(1e-7), "1e-07");
  EXPECT_EQ(FormatNumberG6(kNaN), "0");
  EXPECT_EQ(FormatNumberG9(-kInf), "0");
  // The nearest float to 0.1 is slightly larger, and nine digits show that. Six would hide it, and
  // the value read back could then differ from the one stored.
  EXPECT_EQ(FormatNumberG9(0.1f), "0.100000001");

  // Control characters that have a short escape get it, and the others are written as four hex
  // digits in capitals. The byte 0x7F and the UTF-8 bytes of an accented letter pass through
  // unchanged, since JSON does not require them to be escaped.
  EXPECT_EQ(GlbJsonEscape("a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9"),
            "a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001F\x7f\xc3\xa9");
  // An escaped name reads back as itself.
  const std::string name = "wall \"A\"\\\x1b\xe2\x82\xac";
  const JsonParseResult parsed = ParseJson("\"" + GlbJsonEscape(name) + "\"", 1, false);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.value.Text(), name);
}

}  // namespace
}  // namespace Korvane
