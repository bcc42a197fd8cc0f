#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "Capture/CapturedView.h"
#include "Capture/WindowZoom.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

namespace Korvane {
namespace {

// The capture's notes and zoom texts go into the logs with their numbers written as in the C
// locale, so a decimal comma must not run into the commas that separate them.
TEST(NoteNumbers, KeepTheirPointsInAnyLocale) {
  API_3DWindowInfo zoom;
  zoom.xRatio = 1.5;
  zoom.yRatio = 2.0;
  zoom.dx = 0.25;
  zoom.dy = -3.125;
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string number = NoteNumber(-12.5), degrees = NoteDegrees(std::numbers::pi / 2), zoomText = WindowZoomText(zoom);
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(number, "-12.5000");
  EXPECT_EQ(degrees, "90.0000");
  EXPECT_EQ(zoomText, "scale 1.5 x 2, disp 0.25, -3.125");
}

}  // namespace
}  // namespace Korvane
