// The extraction's picture of the 3D window: the high-resolution rule, the safe frame of a
// fixed render aspect, and no temporary file left on a failing road.

#include "CaptureHostFixture.h"

#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "Capture/TempPicture.h"
#include "Capture/ViewExtractor.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

namespace CaptureTest {
namespace {

using Korvane::ExtractedView;
namespace ViewExtractor = Korvane::ViewExtractor;

// Puts a 3D window in front and keeps the latest extraction, whose picture file belongs to the
// test. TearDown removes that file; a test that removes it earlier also resets view, so the same
// path is not removed twice.
class ViewExtractorTest : public CaptureHostTest {
 protected:
  void SetUp() override {
    CaptureHostTest::SetUp();
    // Without this the extraction would stop with kNot3DWindow.
    Render().windowKind = HostWindowKind::Model3D;
  }
  void TearDown() override {
    if (!view.picturePath.IsEmpty()) Korvane::RemovePictureFile(view.picturePath);
    CaptureHostTest::TearDown();
  }
  // Clears the recorded saves and calls only. Faults, window settings and log lines stay, so log
  // counts add up over a whole test.
  void ResetCounts() {
    Render().saves.clear();
    Render().calls.clear();
  }
  void SetWindow(std::int16_t width, std::int16_t height) {
    Render().window.hSize = width;
    Render().window.vSize = height;
  }
  // Scale type 1 is what makes the extraction take hSize : vSize as a fixed aspect.
  void FixRenderAspect(std::int16_t width, std::int16_t height) {
    Render().rendering.scaleType = 1;
    Render().rendering.hSize = width;
    Render().rendering.vSize = height;
  }
  // Overwrites view, so a picture from an earlier call must be removed first or its path is lost
  // to TearDown.
  ExtractedView Extract(std::int32_t target) {
    Korvane::ExtractOptions options;
    options.highResLongEdge = target;
    view = ViewExtractor::Extract(options);
    return view;
  }
  // The size of the JPEG the extraction hands over.
  std::pair<std::int32_t, std::int32_t> PictureSize() const {
    std::int32_t width = 0, height = 0;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(ViewExtractor::ReadPictureSize(view.picturePath, width, height));
    return {width, height};
  }

  ExtractedView view;
};

TEST_F(ViewExtractorTest, TilesWhenTheLongEdgeThatShipsFallsShortOfTheTarget) {
  struct Case {
    const char* name;
    std::int16_t width, height;
    std::int16_t aspectWidth, aspectHeight;  // 0: no fixed aspect
    std::int32_t target;
    std::int32_t n;                          // 1: not tiled
  };
  // The tile count a side is the target divided by the long edge that ships, rounded up and held
  // to 4: 2048 / 1600 gives 2, and 2048 / 500 would give 5. With a 900:1600 aspect, 1600 x 1200
  // keeps only 675 x 1200, so 1200 is the edge that counts and even a target of 1500 needs tiles.
  const Case cases[] = {
      {"1600 x 900 needs two tiles a side for 2048", 1600, 900, 0, 0, 2048, 2},
      {"500 x 400 would need five, four is the most", 500, 400, 0, 0, 2048, 4},
      {"a native long edge at the target is not tiled", 2048, 1000, 0, 0, 2048, 1},
      {"a 9:16 aspect keeps 1200 of 1600 x 1200, so it is tiled for 2048", 1600, 1200, 900, 1600, 2048, 2},
      {"the same without the aspect ships 1600 x 1200 for 1500", 1600, 1200, 0, 0, 1500, 1},
      {"a 9:16 aspect ships only 1200 of it: tiled for 1500", 1600, 1200, 900, 1600, 1500, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCounts();
    SetWindow(c.width, c.height);
    // Drops the aspect a previous case may have fixed.
    Render().rendering = HostSim::SimRenderState::DefaultRendering();
    if (c.aspectWidth > 0) FixRenderAspect(c.aspectWidth, c.aspectHeight);
    const ExtractedView v = Extract(c.target);
    ASSERT_EQ(v.error, 0);
    EXPECT_EQ(v.canvasWidth, c.width * c.n);
    EXPECT_EQ(v.canvasHeight, c.height * c.n);
    EXPECT_EQ(PictureSize(), std::make_pair(std::int32_t(c.width * c.n), std::int32_t(c.height * c.n)));
    // The native picture is saved first in every case, then one for each tile: 17 saves for a 4 x
    // 4 grid.
    EXPECT_EQ(Render().saves.size(), c.n == 1 ? 1u : std::size_t(1 + c.n * c.n));
    EXPECT_EQ(v.safeFramePending, c.aspectWidth > 0);
    if (c.aspectWidth > 0) {
      // For the 3200 x 2400 canvas the frame is 2400 * 900 / 1600 = 1350 wide and starts at (3200
      // - 1350) / 2 = 925.
      const Korvane::SafeFrame expected = Korvane::SafeFrameRect(v.canvasWidth, v.canvasHeight, 900, 1600);
      EXPECT_EQ(v.safeFrame.width, expected.width);
      EXPECT_EQ(v.safeFrame.x, expected.x);
      EXPECT_EQ(v.renderAspectWidth, 900);
    }
    Korvane::RemovePictureFile(v.picturePath);
    view = {};
    EXPECT_EQ(TempFiles(), 0u);
  }
  // Counted over all the cases. The 1600 x 1200 window tiled for 2048 does not add to this line,
  // because its aspect makes it ship 1200.
  EXPECT_EQ(LogCount("ViewExtractor: high-res: native ships 1600 < target 2048; tiling 2x2"), 1u);
  EXPECT_EQ(LogCount("ViewExtractor: high-res: native ships 500 < target 2048; tiling 4x4"), 1u);
  EXPECT_EQ(LogCount("ViewExtractor: high-res: native save 2048x1000 ships long edge 2048 >= target 2048; no tiling "
                     "needed"),
            1u);
  EXPECT_EQ(LogCount("ViewExtractor: captured current 3D view to temp JPEG (tiled high-res)"), 4u);
  EXPECT_EQ(LogCount("ViewExtractor: safe-frame crop pending: capture 3200x2400 -> 1350x2400 at (925,0), render aspect "
                     "900:1600"),
            2u);
}

TEST_F(ViewExtractorTest, DisplayScalingSavesMoreRasterThanTheWindowHasUnits) {
  SetWindow(800, 600);
  Render().displayScale = 1.5;
  FixRenderAspect(16, 9);
  // The window's 800 units fall short of 1000, but the raster is 800 * 1.5 = 1200 wide, and that
  // is what decides against tiling.
  ASSERT_EQ(Extract(1000).error, 0);
  // The picture is 1200 x 900 and already ships its long edge; the canvas stays in window units.
  EXPECT_EQ(PictureSize(), std::make_pair(1200, 900));
  EXPECT_EQ(view.canvasWidth, 800);
  EXPECT_EQ(view.canvasHeight, 600);
  EXPECT_TRUE(view.safeFramePending);
  // The frame is in canvas units like the canvas itself: 800 * 9 / 16 = 450, not the 675 of the
  // raster.
  EXPECT_EQ(view.safeFrame.height, 450);
}

TEST_F(ViewExtractorTest, TheRenderingSettingsColoursKeepTheirPointsInAnyLocale) {
  if (!Korvane::Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  bool hasAspect = false;
  std::int32_t aw = 0, ah = 0;
  const bool probed = ViewExtractor::ProbeRenderSettings(hasAspect, aw, ah);
  // The locale is put back before the result is asserted, since a failing ASSERT leaves the test
  // at once and later tests would run with the decimal comma.
  Korvane::Testing::LeaveDecimalCommaLocale();
  ASSERT_TRUE(probed);
  EXPECT_EQ(LogCount("bkgSkyRGB=(0.600000,0.750000,0.950000) bkgEarthRGB=(0.450000,0.400000,0.300000)"), 1u);
}

TEST_F(ViewExtractorTest, TheRenderingSettingsAreLoggedAndTheirPictureFileReleased) {
  FixRenderAspect(4, 3);
  // The log has to tell that a file is set; the expected line does not contain its path.
  Render().renderingBackgroundFile = "/sky/clouds.jpg";
  bool hasAspect = false;
  std::int32_t aw = 0, ah = 0;
  ASSERT_TRUE(ViewExtractor::ProbeRenderSettings(hasAspect, aw, ah));
  EXPECT_TRUE(hasAspect);
  EXPECT_EQ(aw, 4);
  EXPECT_EQ(ah, 3);
  EXPECT_EQ(LogCount("ViewExtractor: RendImage probe: hSize=4 vSize=3 outResolution=72 proportional=1 scaleType=1 "
                     "bkgScaleType=0 partialRendering=0 partialRect=[t=0,l=0,b=0,r=0] bkgPict=1 "
                     "bkgSkyRGB=(0.600000,0.750000,0.950000) bkgEarthRGB=(0.450000,0.400000,0.300000) "
                     "bkgPictRect=[t=0,l=0,b=0,r=0] bkgResolution=72 bkgPictFile=set"),
            1u);
  // Another scale type fixes no aspect; a failed read is logged and fixes none either.
  Render().rendering.scaleType = 2;
  ASSERT_TRUE(ViewExtractor::ProbeRenderSettings(hasAspect, aw, ah));
  // The flag is still true from the first probe, so this shows that the call writes it even when
  // no aspect is fixed.
  EXPECT_FALSE(hasAspect);
  Render().fails["getRenderingSets"] = HostErr::GeneralError;
  EXPECT_FALSE(ViewExtractor::ProbeRenderSettings(hasAspect, aw, ah));
  EXPECT_FALSE(hasAspect);
  EXPECT_EQ(LogCount("ViewExtractor: RendImage probe: GetRenderingSets failed, err=-2130313215"), 1u);
}

TEST_F(ViewExtractorTest, FailuresEndWithTheHostsCodeAndLeaveNoPictureBehind) {
  SetWindow(400, 300);
  constexpr GSErrCode kSaveError = static_cast<GSErrCode>(0x81060091u);
  Render().windowKind = HostWindowKind::FloorPlan;
  EXPECT_EQ(Extract(2048).error, Korvane::kNot3DWindow);
  // The window kind is checked before anything is saved.
  EXPECT_TRUE(Render().saves.empty());
  EXPECT_EQ(LogCount("ViewExtractor: current window is not 3D; aborting"), 1u);

  Render().windowKind = HostWindowKind::Model3D;
  Render().fails["get3DProjectionSets"] = kSaveError;
  EXPECT_EQ(Extract(2048).error, kSaveError);
  Render().fails.clear();

  // The host writes the picture, then answers an error.
  Render().saveFailsAfterWriting = kSaveError;
  const ExtractedView failed = Extract(2048);
  EXPECT_EQ(failed.error, kSaveError);
  EXPECT_TRUE(failed.picturePath.IsEmpty());
  // The count covers the whole test, so it also shows that the projection failure ended before a
  // save and that the failed save was not tried again.
  EXPECT_EQ(Render().saves.size(), 1u);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ViewExtractorTest, WhenTheTiledPictureCannotBeHadTheNativeOneShips) {
  SetWindow(400, 300);
  // A tile save fails: the native 400 x 300 picture ships, the window as it was.
  host.Faults().Fail("savePicture", HostErr::GeneralError, 1, 2);  // the native picture and tile (0,0) pass
  // 800 from a 400-pixel edge asks for 2 x 2 tiles. Losing one of them must not turn into an
  // error, as the native picture is already there.
  ASSERT_EQ(Extract(800).error, 0);
  EXPECT_EQ(PictureSize(), std::make_pair(400, 300));
  EXPECT_EQ(view.canvasWidth, 400);
  EXPECT_EQ(LogCount("ViewExtractor: tiled capture failed (err=-2130313215); shipping the native capture (window "
                     "restored)"),
            1u);
  Korvane::RemovePictureFile(view.picturePath);
  view = {};
  ResetCounts();

  // The stitched JPEG cannot be written: a folder stands at the name it would get (after
  // the native picture and four tiles).
  const std::string probe = Korvane::NextTempPictureName("probe");
  // If the probe got 10, the native picture takes 11, the tiles 12 to 15 and the stitched JPEG 16.
  // An extraction that took more or fewer names would miss the blocked one.
  const unsigned next = unsigned(std::stoul(probe.substr(std::string("KVN_scene_").size()))) + 6;
  const std::filesystem::path blocked = folder / "temp" / ("KVN_scene_" + std::to_string(next) + ".jpg");
  // A folder cannot be opened for writing as a file, so only the last write of the extraction
  // fails.
  std::filesystem::create_directory(blocked);
  ASSERT_EQ(Extract(800).error, 0);
  EXPECT_EQ(PictureSize(), std::make_pair(400, 300));
  // The canvas has to fall back together with the picture; left at 800 x 600 it would not match
  // the pixels that ship.
  EXPECT_EQ(view.canvasWidth, 400);
  EXPECT_EQ(view.canvasHeight, 300);
  // All four tiles were saved, so the failure lies after the stitching and not in a tile.
  EXPECT_EQ(Render().saves.size(), 1u + 4u);
  EXPECT_EQ(LogCount("ViewExtractor: could not persist the stitched JPEG; shipping the native capture"), 1u);
  // One line for each of the two extractions in this test, as both ended with the native picture.
  EXPECT_EQ(LogCount("(WYSIWYG)"), 2u);
  std::filesystem::remove(blocked);
  Korvane::RemovePictureFile(view.picturePath);
  view = {};
  EXPECT_EQ(TempFiles(), 0u);
}

}  // namespace
}  // namespace CaptureTest
