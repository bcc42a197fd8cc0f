/*
 * Runs the whole-window save against a simulated host and judges it by the returned bytes, the
 * error text, the saves the host recorded and the files left in its temp folder. The tests steer
 * the host through Render(), where a fault stays on until it is cleared, so a test that goes
 * through several faults clears one before it sets the next. Pictures are decoded back to pixels
 * where their content matters. The last test calls the path and save steps underneath directly,
 * for the formats other than PNG.
 */
#include "CaptureHostFixture.h"

#include "Capture/BmpReader.h"
#include "Capture/FrameCheck.h"
#include "Capture/ImageOperations.h"
#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "Capture/SaveViewPicture.h"
#include "Capture/TempPicture.h"

#include <regex>

namespace CaptureTest {
namespace {

using Korvane::SaveViewPicture;

TEST_F(CaptureHostTest, SavesTheWindowInFrontAsAPngAndLeavesNoFile) {
  struct Case {
    bool directSave;
    std::uint8_t flags[4];
  };
  // Both roads must give the same picture; they differ only in the flags handed to the host, {0,
  // 1, 1, 0} for a direct save and all zero otherwise.
  for (const Case c : {Case{true, {0, 1, 1, 0}}, Case{false, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.directSave);
    // Emptied for each case, so that the single save and saves[0] below belong to this case.
    Render().saves.clear();
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SaveViewPicture(c.directSave, bytes, error)) << error;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(Korvane::ReadImageSize(bytes, w, h));
    EXPECT_EQ(w, 1000);  // the floor plan is in front
    EXPECT_EQ(h, 750);
    ASSERT_EQ(Render().saves.size(), 1u);
    const HostSim::SimSavedPicture& saved = Render().saves[0];
    EXPECT_EQ(saved.kind, 16);
    EXPECT_EQ(saved.pars.colorDepth, 6);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(saved.pars.flags[i], c.flags[i]) << i;
    const std::filesystem::path path(saved.path);
    EXPECT_EQ(path.parent_path(), folder / "temp");
    // The pattern wants a number without leading zeros, so 0 is refused as well.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("KVN_scene_[1-9][0-9]*\\.png")));
    EXPECT_EQ(TempFiles(), 0u);
  }
}

TEST_F(CaptureHostTest, TempPictureNamesCountUpAcrossKinds) {
  const std::string first = Korvane::NextTempPictureName("jpg");
  // "KVN_scene_" has ten characters, so the digits start at index 10, and stoul stops at the dot.
  // The start number is read and not assumed, because earlier tests in the same process may have
  // taken names.
  const unsigned n = unsigned(std::stoul(first.substr(10)));
  EXPECT_EQ(first, "KVN_scene_" + std::to_string(n) + ".jpg");
  EXPECT_EQ(Korvane::NextTempPictureName("bmp"), "KVN_scene_" + std::to_string(n + 1) + ".bmp");
}

TEST_F(CaptureHostTest, SaveFailuresAreNamedAndLeaveNoFile) {
  std::vector<std::uint8_t> bytes;
  std::string error;

  // Without a temp folder there is no path to save to, so the call must end before any save.
  Render().fails["getSpecialFolder"] = HostErr::GeneralError;
  EXPECT_FALSE(SaveViewPicture(true, bytes, error));
  EXPECT_EQ(error, "no temporary image path");
  Render().fails.clear();

  Render().fails["savePicture"] = HostErr::GeneralError;
  // The host's code has to appear in the text as a signed decimal number, on both roads.
  for (bool direct : {true, false}) {
    EXPECT_FALSE(SaveViewPicture(direct, bytes, error));
    EXPECT_EQ(error, "the picture save failed (err -2130313215)");
  }
  Render().fails.clear();

  // The host answers success but writes no file, so the failure only shows when the file is read
  // back.
  Render().saveWritesNothing = true;
  EXPECT_FALSE(SaveViewPicture(false, bytes, error));
  EXPECT_EQ(error, "the saved picture could not be read");
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(TempFiles(), 0u);
}

// The simulated host draws the model where the view puts it, so the frame check finds it.
TEST_F(CaptureHostTest, TheHostsPicturesShowTheModel) {
  API_WindowInfo window{};
  window.typeID = HostWindowKind::Model3D;
  ASSERT_EQ(HostCallChangeWindow(window), 0);
  std::vector<API_Guid> all;
  for (const HostSim::SimElement& e : Model().elements) all.push_back(e.guid);
  ASSERT_EQ(HostCallZoomToElements(all), 0);

  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(SaveViewPicture(false, bytes, error)) << error;
  std::int32_t w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(Korvane::DecodeToPixels(bytes, w, h, pixels));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // Rows are packed without padding, three bytes a pixel: 800 pixels make a stride of 2400. The
  // box {0, 0, w, h} takes in the whole picture.
  const Korvane::FrameAnalysis framed = Korvane::AnalysePictureFrame(pixels, w, h, w * 3, {0, 0, w, h});
  EXPECT_TRUE(Korvane::IsWellFramed(framed)) << Korvane::FrameCheckText(framed);
  EXPECT_FALSE(framed.cutOff) << Korvane::FrameCheckText(framed);

  // Turned away from the model, the picture is empty.
  API_3DProjectionInfo projection{};
  ASSERT_EQ(HostCallGet3DProjectionSets(projection), 0);
  // Mirrors the target through the camera: with the camera at 10 and the target at 4, the new
  // target is 16. The height is set to the camera's own, so the view is level.
  projection.targetX = projection.cameraX + (projection.cameraX - projection.targetX);
  projection.targetY = projection.cameraY + (projection.cameraY - projection.targetY);
  projection.targetZ = projection.cameraZ;
  ASSERT_EQ(HostCallChange3DProjection(projection), 0);
  ASSERT_TRUE(SaveViewPicture(false, bytes, error)) << error;
  ASSERT_TRUE(Korvane::DecodeToPixels(bytes, w, h, pixels));
  EXPECT_EQ(Korvane::AnalysePictureFrame(pixels, w, h, w * 3, {0, 0, w, h}).covered, 0);

  // The floor plan, zoomed to the house, shows the house inside its edges.
  window.typeID = HostWindowKind::FloorPlan;
  ASSERT_EQ(HostCallChangeWindow(window), 0);
  ASSERT_EQ(HostCallSetZoom(API_Box{-5, -5, 25, 25}), 0);
  ASSERT_TRUE(SaveViewPicture(true, bytes, error)) << error;
  ASSERT_TRUE(Korvane::DecodeToPixels(bytes, w, h, pixels));
  const Korvane::FrameAnalysis plan = Korvane::AnalysePictureFrame(pixels, w, h, w * 3, {0, 0, w, h});
  EXPECT_GT(plan.covered, 0) << Korvane::FrameCheckText(plan);
}

TEST_F(CaptureHostTest, TheHostSavesBmpAndJpegPicturesToo) {
  GS::UniString path;
  ASSERT_EQ(Korvane::ViewExtractor::TempPicturePath("", "bmp", path), 0);
  ASSERT_EQ(Korvane::ViewExtractor::SavePicture(path, HostPictureKind::Bmp), 0);
  std::vector<std::uint8_t> bytes = Korvane::ReadFileBytes(path.ToUtf8());
  std::int32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  EXPECT_TRUE(Korvane::DecodeBmp(bytes, w, h, rgb));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 750);

  ASSERT_EQ(Korvane::ViewExtractor::TempPicturePath("", "jpg", path), 0);
  ASSERT_EQ(Korvane::ViewExtractor::SavePicture(path, HostPictureKind::Jpeg), 0);
  bytes = Korvane::ReadFileBytes(path.ToUtf8());
  EXPECT_TRUE(Korvane::ProbeJpegSize(bytes, w, h));
  EXPECT_EQ(w, 1000);

  ASSERT_EQ(Korvane::ViewExtractor::TempPicturePath("", "gif", path), 0);
  // Any non-zero code will do here; the test does not ask for a particular one.
  EXPECT_NE(Korvane::ViewExtractor::SavePicture(path, 18), 0);
}

}  // namespace
}  // namespace CaptureTest
