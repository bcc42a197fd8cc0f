// The tiled high-resolution capture against the simulated host: the tiles partition the
// view magnified n times, and the window settings come back exactly once on every road.

#include "CaptureHostFixture.h"

#include "Capture/ImageOperations.h"
#include "Capture/PictureFiles.h"
#include "Capture/TempPicture.h"
#include "Capture/TiledCapture.h"
#include "Platform/Imaging/ImageEncoder.h"

#include <algorithm>
#include <cstdlib>

namespace CaptureTest {
namespace {

using Korvane::StitchTilesToJpeg;
namespace TiledCapture = Korvane::TiledCapture;

class TiledCaptureTest : public CaptureHostTest {
 protected:
  void SetUp() override {
    CaptureHostTest::SetUp();
    Render().windowKind = HostWindowKind::Model3D;
    // Zoomed and moved a little, so the tile formula is checked on a window of the user's.
    Render().window.xRatio = Render().window.yRatio = 1.3;
    Render().window.dx = -40.0;
    Render().window.dy = 25.0;
  }

  // The window in front as the host saves it, decoded to 24-bit pixels.
  std::vector<std::uint8_t> DirectPicture(std::int32_t& width, std::int32_t& height) {
    GS::UniString path;
    EXPECT_EQ(Korvane::ViewExtractor::TempPicturePath("", "png", path), 0);
    EXPECT_EQ(Korvane::ViewExtractor::SavePicture(path, HostPictureKind::Png), 0);
    std::vector<std::uint8_t> pixels;
    EXPECT_TRUE(Korvane::DecodeToPixels(Korvane::ReadFileBytes(path.ToUtf8()), width, height, pixels));
    std::filesystem::remove(std::filesystem::path(path.ToUtf8()));
    return pixels;
  }
  bool SameZoom(const API_3DWindowInfo& a, const API_3DWindowInfo& b) {
    return a.xRatio == b.xRatio && a.yRatio == b.yRatio && a.dx == b.dx && a.dy == b.dy;
  }
};

TEST_F(TiledCaptureTest, TwoByTwoTilesStitchToWhatADirectRenderAtTwiceTheSizeDraws) {
  const API_3DWindowInfo before = Render().window;
  std::vector<std::uint8_t> jpeg;
  std::int32_t width = 0, height = 0;
  ASSERT_EQ(TiledCapture::Capture(before, 2, jpeg, width, height), 0);
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 1200);
  // Four tile saves, the four tile zooms and the one restore; no tile file stays behind.
  EXPECT_EQ(Render().saves.size(), 4u);
  EXPECT_EQ(Render().calls["change3DWindowSets"], 5);
  EXPECT_EQ(Render().calls["rebuildDatabase"], 5);
  EXPECT_TRUE(SameZoom(Render().window, before));
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_EQ(LogCount("TiledCapture: stitched 2x2 tiles -> 1600x1200 ("), 1u);

  std::int32_t tw = 0, th = 0;
  std::vector<std::uint8_t> tiled;
  ASSERT_TRUE(Korvane::DecodeToPixels(jpeg, tw, th, tiled));
  // The host's own picture at twice the size, through the same JPEG encoder.
  Render().displayScale = 2.0;
  std::int32_t dw = 0, dh = 0;
  Platform::Imaging::Bitmap direct;
  direct.pixels = DirectPicture(dw, dh);
  direct.width = dw;
  direct.height = dh;
  ASSERT_EQ(dw, tw);
  ASSERT_EQ(dh, th);
  std::vector<std::uint8_t> directJpeg;
  ASSERT_TRUE(Platform::Imaging::EncodeBgr24(direct, Platform::Imaging::Container::Jpeg, 0.85f, directJpeg));
  std::vector<std::uint8_t> reference;
  ASSERT_TRUE(Korvane::DecodeToPixels(directJpeg, dw, dh, reference));

  std::size_t off = 0;
  int worst = 0;
  for (std::size_t i = 0; i < tiled.size(); ++i) {
    const int d = std::abs(int(tiled[i]) - int(reference[i]));
    worst = std::max(worst, d);
    off += d > 2 ? 1 : 0;
  }
  EXPECT_LE(off, tiled.size() / 1000) << "worst " << worst;
}

TEST_F(TiledCaptureTest, ATileThatFailsEndsTheCaptureWithTheWindowSetBackOnce) {
  const API_3DWindowInfo before = Render().window;
  constexpr GSErrCode kDiskFull = static_cast<GSErrCode>(0x81060091u);
  host.Faults().Fail("savePicture", kDiskFull, 1, 1);
  std::vector<std::uint8_t> jpeg{1, 2, 3};
  std::int32_t width = 7, height = 7;
  EXPECT_EQ(TiledCapture::Capture(before, 2, jpeg, width, height), kDiskFull);
  EXPECT_TRUE(jpeg.empty());
  EXPECT_EQ(width, 0);
  EXPECT_EQ(LogCount("TiledCapture: tile (1,0): save failed, err=" + std::to_string(kDiskFull)), 1u);
  // Tiles (0,0) and (1,0) were applied, then the kept settings once.
  EXPECT_EQ(Render().calls["change3DWindowSets"], 3);
  EXPECT_TRUE(SameZoom(Render().window, before));
  EXPECT_EQ(TempFiles(), 0u);

  // A save that writes its file and then fails leaves nothing behind either.
  Render().saveFailsAfterWriting = kDiskFull;
  EXPECT_EQ(TiledCapture::Capture(before, 3, jpeg, width, height), kDiskFull);
  EXPECT_EQ(LogCount("TiledCapture: tile (0,0): save failed"), 1u);
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_TRUE(SameZoom(Render().window, before));

  // A tile zoom the host refuses ends it with the host's code.
  Render().saveFailsAfterWriting = 0;
  host.Faults().Fail("change3DWindowSets", kDiskFull);
  EXPECT_EQ(TiledCapture::Capture(before, 2, jpeg, width, height), kDiskFull);
  EXPECT_EQ(LogCount("TiledCapture: tile (0,0): ApplyWindowInfo failed, err=" + std::to_string(kDiskFull)), 1u);
  EXPECT_TRUE(SameZoom(Render().window, before));

  // A save the host answers without writing the tile.
  Render().saveWritesNothing = true;
  EXPECT_EQ(TiledCapture::Capture(before, 2, jpeg, width, height), HostErr::GeneralError);
  EXPECT_EQ(LogCount("TiledCapture: tile (0,0): could not read the saved PNG back"), 1u);
  EXPECT_TRUE(jpeg.empty());
  EXPECT_TRUE(SameZoom(Render().window, before));
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(TiledCaptureTest, AWindowWithoutAZoomBlockIsNotTiled) {
  API_3DWindowInfo window = Render().window;
  window.xRatio = 0.0;
  std::vector<std::uint8_t> jpeg;
  std::int32_t width = 0, height = 0;
  EXPECT_EQ(TiledCapture::Capture(window, 2, jpeg, width, height), HostErr::GeneralError);
  EXPECT_EQ(LogCount("TiledCapture: no usable zoom block; shipping the native capture"), 1u);
  // n below 2 or no window size: refused without a word.
  EXPECT_EQ(TiledCapture::Capture(Render().window, 1, jpeg, width, height), HostErr::GeneralError);
  window = Render().window;
  window.vSize = 0;
  EXPECT_EQ(TiledCapture::Capture(window, 2, jpeg, width, height), HostErr::GeneralError);
  EXPECT_EQ(Render().calls["change3DWindowSets"], 0);
  EXPECT_TRUE(Render().saves.empty());
}

// One tile of a flat colour (blue, green, red) as a PNG.
std::vector<std::uint8_t> FlatTile(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint8_t green,
                                   std::uint8_t red) {
  Platform::Imaging::Bitmap tile;
  tile.width = width;
  tile.height = height;
  for (std::int32_t i = 0; i < width * height; ++i) tile.pixels.insert(tile.pixels.end(), {blue, green, red});
  std::vector<std::uint8_t> png;
  EXPECT_TRUE(Platform::Imaging::EncodeBgr24(tile, Platform::Imaging::Container::Png, 1.0f, png));
  return png;
}

TEST(StitchTilesToJpeg, PlacesTilesInRowOrderFromTheTopAndRefusesMismatches) {
  const std::vector<std::vector<std::uint8_t>> tiles = {FlatTile(32, 16, 0, 0, 250), FlatTile(32, 16, 0, 250, 0),
                                                        FlatTile(32, 16, 250, 0, 0), FlatTile(32, 16, 250, 250, 250)};
  std::vector<std::uint8_t> jpeg;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(StitchTilesToJpeg(tiles, 2, 2, jpeg, width, height));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  std::vector<std::uint8_t> pixels;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(Korvane::DecodeToPixels(jpeg, w, h, pixels));
  // The centre of each quadrant: red, green above; blue, white below (pixels are BGR).
  const auto at = [&](int x, int y) { return pixels.data() + (std::size_t(y) * 64 + std::size_t(x)) * 3; };
  EXPECT_GT(at(16, 8)[2], 200);
  EXPECT_GT(at(48, 8)[1], 200);
  EXPECT_GT(at(16, 24)[0], 200);
  EXPECT_GT(std::min({at(48, 24)[0], at(48, 24)[1], at(48, 24)[2]}), 200);
  EXPECT_LT(at(48, 8)[2], 60);

  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> tiles;
    std::int32_t cols, rows;
  };
  const Case refused[] = {
      {"a tile of another size (the window changed between saves)",
       {tiles[0], FlatTile(31, 16, 0, 0, 0), tiles[2], tiles[3]}, 2, 2},
      {"an empty tile", {tiles[0], {}, tiles[2], tiles[3]}, 2, 2},
      {"a tile that does not decode", {tiles[0], {1, 2, 3}, tiles[2], tiles[3]}, 2, 2},
      {"fewer tiles than the grid", {tiles[0], tiles[1], tiles[2]}, 2, 2},
      {"no columns", {}, 0, 2},
  };
  for (const Case& c : refused) {
    jpeg = {1};
    width = height = 5;
    EXPECT_FALSE(StitchTilesToJpeg(c.tiles, c.cols, c.rows, jpeg, width, height)) << c.name;
    EXPECT_TRUE(jpeg.empty()) << c.name;
    EXPECT_EQ(width + height, 0) << c.name;
  }
}

}  // namespace
}  // namespace CaptureTest
