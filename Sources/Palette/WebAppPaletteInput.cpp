// ctrl+wheel over the page, replayed inside it as a synthetic wheel.

#include "Palette/PaletteClock.h"
#include "Palette/WebAppPalette.h"

#include <charconv>
#include <string>

namespace Korvane {
namespace {

// Wheels closer together than this reach the page as one.
constexpr std::int64_t kSyntheticWheelGapNs = 5'000'000;

}  // namespace

void WebAppPalette::PostSyntheticCtrlWheel(short delta) {
  const std::int64_t now = PaletteSteadyNowNs();
  if (now - lastSyntheticWheelAt < kSyntheticWheelGapNs) return;
  // Set before the next two tests: a dropped wheel also restarts the gap.
  lastSyntheticWheelAt = now;
  if (delta == 0 || !pageReady) return;
  // One notch away from the user (+120) gives deltaY -100, as the browser's own wheel would.
  const double dy = delta / 120.0 * -100.0;
  // Six decimals with a point, as "%f" writes in the C locale; to_chars ignores the
  // process locale, which could make the point a comma and the one argument two.
  char number[64];
  const auto written = std::to_chars(number, number + sizeof number, dy, std::chars_format::fixed, 6);
  browser->ExecuteJS(GS::UniString("window.__kvnSyntheticCtrlWheel&&window.__kvnSyntheticCtrlWheel(" +
                                   std::string(number, written.ptr) + ");"));
}

}  // namespace Korvane
