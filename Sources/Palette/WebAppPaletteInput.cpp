// ctrl+wheel over the page, replayed inside it as a synthetic wheel.

#include "Foundation/FixedDecimals.h"
#include "Palette/PaletteClock.h"
#include "Palette/WebAppPalette.h"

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
  // Six decimals with a point whatever the process locale: a comma would make the one argument two.
  browser->ExecuteJS(GS::UniString("window.__kvnSyntheticCtrlWheel&&window.__kvnSyntheticCtrlWheel(" +
                                   FixedDecimals(dy, 6) + ");"));
}

}  // namespace Korvane
