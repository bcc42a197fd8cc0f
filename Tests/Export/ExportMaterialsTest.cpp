/*
 * Checks how polygon materials and textures from the modeler become glb materials. Each test makes
 * small polygons with Plain or Textured, passes them to ModelExport::MaterialFor or TextureFor,
 * and reads the outcome from the builder and the cache. The builder receives the finished
 * materials and PNG textures, while the cache remembers what was already converted and keeps the
 * counters and the PNG byte total. Both last for one test, so the order of calls within a test
 * decides the indices and counts it expects. Encoded PNGs are checked through their header alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Export/ExportMaterials.h"
#include "Tests/HostSim/ProjectTestFixture.h"

namespace Korvane {
namespace {

ModelerAPI::Polygon Plain(std::int32_t index, const char* name, double r, double g, double b, double t) {
  ModelerAPI::Polygon polygon;
  polygon.materialIndex = index;
  polygon.material.name = GS::UniString(name);
  polygon.material.surface = ModelerAPI::Color{r, g, b};
  polygon.material.transparency = t;
  return polygon;
}

// A w x h texture whose first `cut` pixels are fully transparent, the next `mid` half
// transparent and the rest opaque.
ModelerAPI::Polygon Textured(std::int32_t index, std::int32_t texture, std::int32_t w, std::int32_t h, int cut,
                             int mid, bool alpha = true) {
  ModelerAPI::Polygon polygon = Plain(index, "Leaf", 0.2, 0.6, 0.2, 0.0);
  polygon.textureIndex = texture;
  polygon.texture.name = GS::UniString("leaf.png");
  polygon.texture.width = w;
  polygon.texture.height = h;
  polygon.texture.hasAlpha = alpha;
  // Pixels are packed as 0xAARRGGBB, so only the top byte differs below: 0xFF is opaque, 0x80
  // about half and 0x00 clear. The colour bits stay the same, which leaves alpha as the one thing
  // a test can be sensitive to.
  const int pixels = w * h;
  polygon.texture.argb.resize(static_cast<std::size_t>(pixels), 0xFF336699u);
  for (int i = 0; i < pixels; ++i) {
    if (i < cut) {
      polygon.texture.argb[static_cast<std::size_t>(i)] = 0x00336699u;
    } else if (i < cut + mid) {
      polygon.texture.argb[static_cast<std::size_t>(i)] = 0x80336699u;
    }
  }
  return polygon;
}

// The PNG's width, height and colour type (2 RGB, 6 RGBA) from its header chunk.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int colourType = -1;
};
PngHeader ReadPngHeader(const std::vector<std::uint8_t>& png) {
  PngHeader header;
  // The colour type sits at offset 25, so 26 bytes are the least that can be read. A shorter
  // buffer returns zero sizes and colour type -1, which fails the caller's expectations instead of
  // reading past the end.
  if (png.size() < 26) return header;
  // PNG stores its integers with the highest byte first. Each byte is widened to 32 bits before
  // the shift, because a byte of 0x80 or more shifted by 24 would overflow a signed int.
  auto be = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  header.width = be(16);
  header.height = be(20);
  header.colourType = png[25];
  return header;
}

// The test framework constructs a new fixture for each test, so builder indices start at 0 and the
// counters start fresh every time.
class ExportMaterialsTest : public HostSimTest::SampleHouseTest {
 protected:
  GlbBuilder builder;
  ExportMaterialCache cache;
};

TEST_F(ExportMaterialsTest, ColourAndOpacityFromTheModel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Alpha is one minus the transparency, and both values are clamped to 0..1: t = 0.3 gives 0.7,
  // 1.5 gives 0 and -0.2 gives 1. A NaN colour becomes 0 and a NaN transparency counts as opaque,
  // so no NaN reaches the file.
  struct Case {
    double r, t;
    double red, alpha;
  } cases[] = {{0.5, 0.3, 0.5, 0.7}, {1.5, 1.5, 1.0, 0.0}, {-1.0, -0.2, 0.0, 1.0}, {nan, nan, 0.0, 1.0}};
  std::int32_t index = 100;
  for (const Case& c : cases) {
    // Every case takes a new material index, so none is answered from the cache with an earlier
    // case's material.
    const std::int32_t glb = ModelExport::MaterialFor(Plain(index++, "Unlisted paint", c.r, 0.25, 0.75, c.t), builder, cache);
    const GlbMaterial& m = builder.materials.at(static_cast<std::size_t>(glb));
    EXPECT_DOUBLE_EQ(m.baseColor[0], c.red) << c.r;
    EXPECT_DOUBLE_EQ(m.baseColor[3], c.alpha) << c.t;
    EXPECT_EQ(m.name, "Unlisted paint");
    EXPECT_EQ(m.texture, -1);
  }
  EXPECT_EQ(cache.colouredFromAttribute, 0);
}

TEST_F(ExportMaterialsTest, TheProjectsAttributeOfTheSameNameWins) {
  // The model says black; the project's "Brick" attribute says 0.62, 0.32, 0.22.
  const std::int32_t brick = ModelExport::MaterialFor(Plain(1, "Brick", 0, 0, 0, 0), builder, cache);
  EXPECT_DOUBLE_EQ(builder.materials[static_cast<std::size_t>(brick)].baseColor[0], 0.62);
  EXPECT_DOUBLE_EQ(builder.materials[static_cast<std::size_t>(brick)].baseColor[2], 0.22);
  // "Glass" agrees with the model within 0.01 and is 70 % transparent.
  const std::int32_t glass = ModelExport::MaterialFor(Plain(2, "Glass", 0.605, 0.8, 0.9, 0.7), builder, cache);
  EXPECT_NEAR(builder.materials[static_cast<std::size_t>(glass)].baseColor[3], 0.3, 1e-12);
  // The attribute's 0.6 is written even though the model's 0.605 counts as agreeing with it.
  EXPECT_DOUBLE_EQ(builder.materials[static_cast<std::size_t>(glass)].baseColor[0], 0.6);
  EXPECT_EQ(cache.colouredFromAttribute, 2);
  // Brick alone counts as different, 0 against 0.62; Glass is off by 0.005 only.
  EXPECT_EQ(cache.differedFromModeler, 1);

  // The same key again is the same glb material; a lookup that fails keeps the model's colour.
  EXPECT_EQ(ModelExport::MaterialFor(Plain(1, "Brick", 0, 0, 0, 0), builder, cache), brick);
  // The fault is set after Brick and Glass have been resolved, so it affects only the lookup for
  // Wood.
  host.Faults().Fail("searchAttributeByName", HostErr::GeneralError);
  const std::int32_t wood = ModelExport::MaterialFor(Plain(3, "Wood", 0.1, 0.1, 0.1, 0), builder, cache);
  EXPECT_DOUBLE_EQ(builder.materials[static_cast<std::size_t>(wood)].baseColor[0], 0.1);
  // Brick, Glass and Wood: the repeated Brick call added nothing.
  EXPECT_EQ(builder.materials.size(), 3u);
}

TEST_F(ExportMaterialsTest, TexturesMakeTheirOwnMaterials) {
  // Texture index -1 means untextured, even though this polygon carries pixels.
  const std::int32_t plain = ModelExport::MaterialFor(Textured(5, -1, 4, 4, 0, 0), builder, cache);
  EXPECT_EQ(ModelExport::MaterialFor(Textured(5, -1, 4, 4, 0, 0), builder, cache), plain);
  const std::int32_t a = ModelExport::MaterialFor(Textured(5, 1, 4, 4, 0, 0), builder, cache);
  const std::int32_t b = ModelExport::MaterialFor(Textured(5, 2, 4, 4, 0, 0), builder, cache);
  EXPECT_NE(a, plain);
  EXPECT_NE(a, b);
  EXPECT_EQ(builder.materials.size(), 3u);
  EXPECT_EQ(builder.textures.size(), 2u);
  // A material refers to its texture by position in builder.textures, not by the modeler's index:
  // modeler texture 1 landed at 0 and texture 2 at 1.
  EXPECT_EQ(builder.materials[static_cast<std::size_t>(b)].texture, 1);
  EXPECT_EQ(builder.textures[1].mimeType, "image/png");
  EXPECT_EQ(builder.textures[1].name, "leaf.png");
}

TEST_F(ExportMaterialsTest, CutOutsByTheirShareOfClearAndSoftPixels) {
  // The cases pin both limits on a 40 x 25 texture. The clear share must be above 0.1 %, so 1
  // pixel of 1000 is too few and 2 are enough. The soft share may be at most 10 %, so 100 pixels
  // pass and 150 do not.
  struct Case {
    const char* name;
    int cut, mid;  // of 1000 pixels
    bool alpha;
    bool cutout;
  } cases[] = {
      {"40 % clear, 2 % soft edges", 400, 20, true, true},
      {"15 % soft edges: a bump map", 400, 150, true, false},
      {"exactly 0.1 % clear", 1, 0, true, false},
      {"0.2 % clear", 2, 0, true, true},
      {"exactly 10 % soft", 50, 100, true, true},
      {"no alpha channel", 400, 20, false, false},
  };
  std::int32_t texture = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t glb = ModelExport::MaterialFor(Textured(7, texture++, 40, 25, c.cut, c.mid, c.alpha), builder, cache);
    const GlbMaterial& m = builder.materials.at(static_cast<std::size_t>(glb));
    ASSERT_GE(m.texture, 0);
    EXPECT_EQ(m.alphaMask, c.cutout);
    // The cache's cutout list runs parallel to builder.materials and is indexed by the same
    // number.
    EXPECT_EQ(cache.cutout.at(static_cast<std::size_t>(glb)), c.cutout);
    const PngHeader header = ReadPngHeader(builder.textures.at(static_cast<std::size_t>(m.texture)).png);
    // Alpha is kept in the PNG only for a cut-out; the other cases are written as plain RGB, even
    // where the source has an alpha channel.
    EXPECT_EQ(header.colourType, c.cutout ? 6 : 2);
    EXPECT_EQ(header.width, 40u);
  }
}

TEST_F(ExportMaterialsTest, LargeTexturesShrinkAndBudgetsRefuse) {
  bool cutout = false;
  const std::int32_t big = ModelExport::TextureFor(Textured(1, 1, 2048, 512, 0, 0), 1, builder, cache, cutout);
  ASSERT_GE(big, 0);
  const PngHeader header = ReadPngHeader(builder.textures[static_cast<std::size_t>(big)].png);
  // Both sides are halved, from 2048 x 512, so the proportions stay.
  EXPECT_EQ(header.width, 1024u);
  EXPECT_EQ(header.height, 256u);
  EXPECT_EQ(cache.pngBytes, builder.textures[static_cast<std::size_t>(big)].png.size());

  // Over 8192 x 8192 pixels, or no pixels at all: no texture, and not tried again.
  ModelerAPI::Polygon huge = Textured(1, 2, 1, 1, 0, 0);
  // Only the stated size grows; the pixel array still holds one entry. The size therefore has to
  // be rejected before any pixel is read. 8193 x 8192 is a single column over the limit.
  huge.texture.width = 8193;
  huge.texture.height = 8192;
  EXPECT_EQ(ModelExport::TextureFor(huge, 2, builder, cache, cutout), -1);
  ModelerAPI::Polygon empty = Textured(1, 3, 1, 1, 0, 0);
  empty.texture.width = 0;
  EXPECT_EQ(ModelExport::TextureFor(empty, 3, builder, cache, cutout), -1);
  // This texture is valid, but index 3 has already failed, and the remembered failure decides.
  EXPECT_EQ(ModelExport::TextureFor(Textured(1, 3, 4, 4, 0, 0), 3, builder, cache, cutout), -1);

  // Once the walk's PNG bytes reach the budget, later textures are refused; the material
  // keeps its colour.
  cache.pngBytes = kExportPngBudget;
  const std::int32_t glb = ModelExport::MaterialFor(Textured(9, 4, 4, 4, 0, 0), builder, cache);
  // The count is 1, so the two size rejections above are not booked as budget refusals.
  EXPECT_EQ(cache.texturesRefused, 1);
  EXPECT_EQ(builder.materials[static_cast<std::size_t>(glb)].texture, -1);
  EXPECT_DOUBLE_EQ(builder.materials[static_cast<std::size_t>(glb)].baseColor[1], 0.6);
  EXPECT_EQ(builder.textures.size(), 1u);
}

}  // namespace
}  // namespace Korvane
