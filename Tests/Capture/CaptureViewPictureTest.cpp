/*
 * Drives the capture of view pictures against the simulated host, from preset directions and
 * zoomTo texts up to whole captures. A request goes into CaptureViewPicture, which brings a window
 * to the front where needed, frames the model, saves pictures and sets the user's view back; the
 * result carries the size, an error and notes on the steps. The tests steer the host through its
 * render state and planned faults, then compare that state with copies taken before the call. Call
 * counts and saved pictures add up within a test, so some tests clear them or depend on the order
 * of their blocks.
 */
#include "CaptureHostFixture.h"

#include "Capture/CaptureViewPicture.h"
#include "Capture/FrameElements.h"
#include "Capture/ImageOperations.h"
#include "Capture/ViewPresetDirection.h"
#include "Capture/ZoomToNames.h"
#include "Foundation/GuidText.h"

#include <cmath>
#include <cstring>

namespace CaptureTest {
namespace {

using namespace Korvane;

TEST(ViewPresetDirection, GivesTheDirectionTowardsTheModelAndAnUpright) {
  const double s = 1 / std::sqrt(3.0);
  struct Case {
    const char* name;
    double direction[3];
    double up[3];
  };
  // For iso_ne all three parts of the direction are -0.577, so the raw upright is (-1/3, -1/3,
  // 2/3). Its length is 0.816, which gives (-0.408, -0.408, 0.816): z is the square root of 2/3
  // and x and y are half of it, negated.
  const double isoUpZ = std::sqrt(2.0 / 3.0);  // normalise(-dz*dx, -dz*dy, 1 - dz^2)
  const Case cases[] = {
      {"iso_ne", {-s, -s, -s}, {-isoUpZ / 2, -isoUpZ / 2, isoUpZ}},
      {"iso_sw", {s, s, -s}, {isoUpZ / 2, isoUpZ / 2, isoUpZ}},
      {"top", {0, 0, -1}, {0, 1, 0}},
      {"front", {0, 1, 0}, {0, 0, 1}},
      {"left", {1, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double d[3], u[3];
    ASSERT_TRUE(ViewPresetDirection(c.name, d, u));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(d[i], c.direction[i], 1e-12) << i;
      EXPECT_NEAR(u[i], c.up[i], 1e-12) << i;
    }
  }
  double d[3] = {-1, 1, -0.6}, u[3] = {0, 0, 1};
  // Names match exactly, in case and underscore. An unknown name must leave the caller's vectors
  // as they were, which the two checks below look at.
  for (const char* other : {"ISO_NE", "iso-ne", "", "bottom"}) EXPECT_FALSE(ViewPresetDirection(other, d, u)) << other;
  EXPECT_EQ(d[2], -0.6);
  EXPECT_EQ(u[2], 1.0);
}

TEST(ZoomToNames, SplitsByHowTheHostReadsAndListsFiveUnreadable) {
  const ElementReadSplit split =
      SplitByReadability({"a", "b", "c", "d"}, [](const std::string& text, GSErrCode& code) {
        // The reader answers with a number and an error code. Here 1 puts the element among the
        // missing, 0 in neither list and 2 among the unreadable; "b" and "d" both fail, and the
        // code of the later one, -9, is kept.
        code = text == "b" ? -7 : text == "d" ? -9 : 0;
        return text == "a" ? 1 : text == "c" ? 0 : 2;
      });
  EXPECT_EQ(split.missing, (std::vector<std::string>{"a"}));
  EXPECT_EQ(split.unreadable, (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(split.lastError, -9);

  // Seven names are cut to five and an ellipsis, while the count still says 7. The code 0x81060001
  // is printed as a signed 32-bit number: 2164654081 - 4294967296 = -2130313215.
  ZoomToRefusal r = ResolveZoomToNames({"1", "2", "3", "4", "5", "6", "7"}, static_cast<std::int32_t>(0x81060001u));
  EXPECT_EQ(r.reason, "INTERNAL");
  EXPECT_EQ(r.message, "zoomTo names 7 element(s) ARCHICAD could not read (1, 2, 3, 4, 5, ...; ARCHICAD error "
                       "-2130313215); nothing ran");
  // Exactly five names fit, so no ellipsis follows.
  r = ResolveZoomToNames({"1", "2", "3", "4", "5"}, 5);
  EXPECT_EQ(r.message, "zoomTo names 5 element(s) ARCHICAD could not read (1, 2, 3, 4, 5; ARCHICAD error 5); nothing ran");
}

class ViewPictureTest : public CaptureHostTest {
 protected:
  bool SameProjection(const API_3DProjectionInfo& a, const API_3DProjectionInfo& b) {
    // Compares the raw bytes, so a change in any field shows without the fields being named here.
    // This needs the projection to be kept and put back as a whole struct.
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Goes on one character after each match, so overlapping matches count too, unlike LogCount in
    // the fixture.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  std::string AnElement() { return GuidToText(Model().elements.front().guid); }
};

TEST_F(ViewPictureTest, HostFramingThatWorksGivesOnePictureAndSetsEverythingBack) {
  const API_3DProjectionInfo before = Render().projection;
  const API_3DStyle styleBefore = Render().style;
  const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
  ASSERT_TRUE(view.ok) << view.error << "\n" << view.renderNotes;
  EXPECT_TRUE(view.frameCheckRan);
  EXPECT_TRUE(view.framed);
  EXPECT_TRUE(view.viewSetBack);
  EXPECT_EQ(view.source, "ARCHICAD zoom");
  EXPECT_EQ(view.description, "3d view");
  EXPECT_EQ(view.width, 800);
  EXPECT_EQ(view.height, 600);
  EXPECT_GT(view.share, 0.0);
  // A good first picture ends the search for a framing, so there is one save and no note on a
  // second picture.
  EXPECT_EQ(Render().saves.size(), 1u);
  EXPECT_EQ(Count(view.renderNotes, "; picture 1 (ARCHICAD zoom): "), 1u);
  EXPECT_EQ(Count(view.renderNotes, "; picture 2"), 0u);
  EXPECT_NE(view.renderNotes.find(", framed"), std::string::npos);
  // rfind with position 0 can match at the start alone, so this is a "starts with" test.
  EXPECT_EQ(view.renderNotes.rfind("projection err 0; asked cone ", 0), 0u) << view.renderNotes;
  EXPECT_NE(view.renderNotes.find("; style pass engine 1 model 2 (unchanged), contours 1 (unchanged)"), std::string::npos);
  // The last eight characters tell the two verdicts apart: a text ending in ", not framed" would
  // give "t framed" here.
  EXPECT_EQ(view.frameCheck.substr(view.frameCheck.size() - 8), ", framed");
  // Set back: the plan in front again, the projection and the style as they were.
  EXPECT_EQ(Render().windowKind, HostWindowKind::FloorPlan);
  EXPECT_TRUE(SameProjection(Render().projection, before));
  EXPECT_EQ(std::memcmp(&Render().style, &styleBefore, sizeof styleBefore), 0);
}

TEST_F(ViewPictureTest, PoorHostFramingFallsBackToTheOwnCamera) {
  // The host's zoom now leaves the model out of the picture. The first picture is therefore empty,
  // and the capture has to go on with a camera it works out itself.
  Render().zoomFrames = false;
  Render().window.xRatio = 1.5;  // the host's framing resets the window zoom; it comes back
  const API_3DProjectionInfo before = Render().projection;
  const API_3DWindowInfo windowBefore = Render().window;
  CaptureViewRequest request;
  ASSERT_TRUE(ViewPresetDirection("iso_se", request.direction, request.up));
  const CapturedView view = CaptureViewPicture(request);
  ASSERT_TRUE(view.ok) << view.error << "\n" << view.renderNotes;
  EXPECT_EQ(view.source.rfind("own camera", 0), 0u) << view.source;
  EXPECT_GE(Render().saves.size(), 2u);
  EXPECT_NE(view.renderNotes.find("; picture 1 (ARCHICAD zoom): share 0.0000, span 0.000 x 0.000, box (0,0)-(-1,-1) of 800x600, not framed"), std::string::npos) << view.renderNotes;
  EXPECT_NE(view.renderNotes.find("; picture 2 (own camera, cone "), std::string::npos);
  // The test set the ratio to 1.5, but the host's framing had reset it to 1 by the time the own
  // camera started, so 1 is what this note reports. The user's 1.5 must still be back at the end,
  // as the compare of the whole window struct shows.
  EXPECT_NE(view.renderNotes.find("; window zoom before the own camera: was scale 1 x 1, disp 0, 0, set back (err 0)"),
            std::string::npos);
  EXPECT_TRUE(view.viewSetBack);
  EXPECT_TRUE(SameProjection(Render().projection, before));
  EXPECT_EQ(std::memcmp(&Render().window, &windowBefore, sizeof windowBefore), 0);
}

TEST_F(ViewPictureTest, AModelThatNeverShowsCannotBeFramed) {
  for (HostSim::SimAttribute& a : Model().attributes) {
    if (a.type == "Layer") a.hidden = true;  // the host draws nothing, though the boxes are read
  }
  const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
  EXPECT_FALSE(view.ok);
  EXPECT_FALSE(view.framed);
  // Four pictures are saved before the capture gives up. The view is set back after this failure
  // as well.
  EXPECT_EQ(Render().saves.size(), 4u);
  // The count comes from CollectFrameElements, so the text stays right when the sample project
  // changes. The box (0,0)-(-1,-1) is how an analysis with no covered pixel prints.
  EXPECT_EQ(view.error, "the 3D view could not be framed on " + std::to_string(CollectFrameElements({}).size()) +
                            " element(s) (framed false; share 0.0000, span 0.000 x 0.000, box (0,0)-(-1,-1) of 800x600, not framed)");
  EXPECT_TRUE(view.viewSetBack);
  EXPECT_EQ(Render().windowKind, HostWindowKind::FloorPlan);
}

TEST_F(ViewPictureTest, FailuresBeforeThePictureAreNamed) {
  {
    CaptureViewRequest request;
    request.zoomTo = {"00000000-0000-4000-8000-000000000001"};
    const CapturedView view = CaptureViewPicture(request);
    EXPECT_EQ(view.error, "nothing to frame (no model element with a 3D box)");
    EXPECT_FALSE(view.framed);
    EXPECT_TRUE(view.frameCheckRan);
    // Counts the calls since SetUp, so this block has to come before the ones below, which do ask
    // for a window change.
    EXPECT_EQ(Render().calls.count("changeWindow"), 0u);  // the host was left alone
  }
  {
    Render().fails["changeWindow"] = HostErr::GeneralError;
    const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
    EXPECT_EQ(view.error, "cannot bring the 3D window to the front (err -2130313215)");
    EXPECT_TRUE(view.viewSetBack);
    // Clears the planned failure, or the next block would stop at this step again instead of
    // reaching its own.
    Render().fails.clear();
  }
  {
    Render().fails["change3DProjection"] = static_cast<GSErrCode>(0x81060068u);
    const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
    // 0x81060068 lies 0x67, or 103, above 0x81060001, hence -2130313215 + 103 = -2130313112.
    EXPECT_EQ(view.error, "the 3D projection could not be set (err -2130313112)");
    EXPECT_FALSE(view.viewSetBack);  // the projection could not be put back either
    EXPECT_EQ(Render().windowKind, HostWindowKind::FloorPlan);
    // No earlier block got as far as a picture, so an empty list shows that this one stopped
    // before the save too.
    EXPECT_TRUE(Render().saves.empty());
    Render().fails.clear();
  }
  {
    Render().fails["savePicture"] = HostErr::GeneralError;
    const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
    EXPECT_EQ(view.error, "the picture save failed (err -2130313215)");
    EXPECT_FALSE(view.framed);
    Render().fails.clear();
  }
}

// A setting that could not be read could not be put back, so the capture must stop before it
// changes that setting. Each case makes one read fail and then compares the window, projection and
// both zooms with copies taken just before.
TEST_F(ViewPictureTest, ASettingThatCannotBeReadIsNeverChanged) {
  const GSErrCode kFailure = HostErr::GeneralError;  // -2130313215
  struct Case {
    const char* view;
    const char* call;
    int skip;  // calls of it that pass first
    const char* error;
  };
  const Case cases[] = {
      {"3d", "getCurrentWindow", 0, "cannot read the window in front (err -2130313215)"},
      {"3d", "get3DProjectionSets", 0, "cannot read the 3D projection (err -2130313215)"},
      // The first read of the 3D window's settings is its size; the second is the zoom kept.
      {"3d", "get3DWindowSets", 1, "cannot read the 3D window's zoom (err -2130313215)"},
      {"plan", "getCurrentWindow", 0, "cannot read the window in front (err -2130313215)"},
      {"plan", "getZoom", 0, "cannot read the floor plan's zoom (err -2130313215)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.call);
    // The user's view: the window in front is the one the capture would leave.
    Render().windowKind = std::string(c.view) == "plan" ? HostWindowKind::Model3D : HostWindowKind::FloorPlan;
    // A ratio other than 1 makes a reset of the window zoom visible in the compare below.
    Render().window.xRatio = 1.5;
    const API_3DProjectionInfo projection = Render().projection;
    const API_3DWindowInfo window = Render().window;
    const API_Box zoom = Render().planZoom;
    const std::int32_t windowKind = Render().windowKind;
    Render().saves.clear();
    // Lets c.skip calls pass and fails the next one: with skip 1 the first get3DWindowSets works
    // and the second fails.
    host.Faults().Fail(c.call, kFailure, 1, c.skip);

    CaptureViewRequest request;
    request.view = c.view;
    const CapturedView view = CaptureViewPicture(request);
    EXPECT_FALSE(view.ok);
    EXPECT_EQ(view.error, c.error);
    // True although the capture failed, because whatever had been changed by then was put back.
    EXPECT_TRUE(view.viewSetBack);
    EXPECT_TRUE(Render().saves.empty());
    EXPECT_EQ(Render().windowKind, windowKind);
    EXPECT_TRUE(SameProjection(Render().projection, projection));
    EXPECT_EQ(std::memcmp(&Render().window, &window, sizeof window), 0);
    EXPECT_EQ(std::memcmp(&Render().planZoom, &zoom, sizeof zoom), 0);
    host.Faults().Clear();
  }
}

TEST_F(ViewPictureTest, AWindowZoomThatCannotBeSetBackIsSaid) {
  Render().zoomFrames = false;   // the own camera, after the host's framing reset the zoom
  Render().window.xRatio = 1.5;
  host.Faults().FailAlways("change3DWindowSets", HostErr::GeneralError);
  const CapturedView view = CaptureViewPicture(CaptureViewRequest{});
  // The picture itself is good, so ok stays true; the failed restore is told through viewSetBack
  // and the notes instead.
  EXPECT_TRUE(view.ok) << view.error;
  EXPECT_FALSE(view.viewSetBack) << view.renderNotes;
  EXPECT_NE(view.renderNotes.find("; window zoom at the end: was scale 1 x 1, disp 0, 0, set back (err -2130313215)"),
            std::string::npos)
      << view.renderNotes;
}

TEST_F(ViewPictureTest, TheCurrentWindowIsSavedAsItIs) {
  CaptureViewRequest request;
  request.view = "current";
  CapturedView view = CaptureViewPicture(request);
  ASSERT_TRUE(view.ok) << view.error;
  EXPECT_EQ(view.description, "the current window");
  // A window saved as it is gets no framing, so there is nothing to check, in the plan here or in
  // the 3D window below.
  EXPECT_FALSE(view.frameCheckRan);
  EXPECT_EQ(view.width, 1000);
  EXPECT_EQ(Render().saves.back().pars.flags[1], 1);  // a direct save

  Render().windowKind = HostWindowKind::Model3D;
  view = CaptureViewPicture(request);
  ASSERT_TRUE(view.ok) << view.error;
  EXPECT_EQ(view.description, "the current 3D window");
  EXPECT_EQ(view.width, 800);
  // The 3D window is not saved directly, unlike the plan above.
  EXPECT_EQ(Render().saves.back().pars.flags[1], 0);
  EXPECT_EQ(Render().saves.size(), 2u);
}

TEST_F(ViewPictureTest, APlanOfANamedStoryGoesThereAndBack) {
  Model().stories.push_back(HostSim::SimStory{2, 3, 3.0, 3.0, "Mezzanine"});  // the same level, later index
  const API_Box zoomBefore = Render().planZoom;
  CaptureViewRequest request;
  request.view = "plan";
  request.hasLevel = true;
  // 1 mm away from the story level of 3.0 m, so the search for the story must allow a small
  // difference.
  request.levelHeightMm = 3001;
  const CapturedView view = CaptureViewPicture(request);
  ASSERT_TRUE(view.ok) << view.error;
  EXPECT_EQ(view.description, "floor plan");
  EXPECT_FALSE(view.frameCheckRan);
  EXPECT_TRUE(view.framed);
  EXPECT_TRUE(view.viewSetBack);
  EXPECT_EQ(view.renderNotes.rfind("zoom err 0 box (", 0), 0u) << view.renderNotes;
  EXPECT_EQ(view.renderNotes.substr(view.renderNotes.size() - 9), "; story 2");
  // The capture had to switch to another story for its picture, and the user's active story must
  // come back together with the plan's zoom.
  EXPECT_EQ(Model().activeStory, 0);  // and back
  EXPECT_EQ(std::memcmp(&Render().planZoom, &zoomBefore, sizeof zoomBefore), 0);
  EXPECT_EQ(Render().saves.back().windowKind, HostWindowKind::FloorPlan);
  EXPECT_EQ(Render().windowKind, HostWindowKind::FloorPlan);

  request.hasLevel = false;
  // No element has this id. A 3D capture fails on that with "nothing to frame", but a plan is
  // saved with the zoom it has.
  request.zoomTo = {"00000000-0000-4000-8000-000000000001"};
  // The first capture in this test set the zoom as well; without this the count below would
  // include its calls.
  Render().calls.clear();
  const CapturedView plain = CaptureViewPicture(request);
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.renderNotes, "no model element: the plan as it is");
  EXPECT_EQ(Render().calls["setZoom"], 1);  // only the setting back

  // With the 3D window in front the plan has to be brought forward, so the planned failure of
  // changeWindow is reached.
  Render().windowKind = HostWindowKind::Model3D;
  Render().fails["changeWindow"] = 5;
  EXPECT_EQ(CaptureViewPicture(request).error, "cannot bring the floor plan to the front (err 5)");
}

}  // namespace
}  // namespace CaptureTest
