#pragma once
// The steady clock the palette times the page's announcements with, in nanoseconds.
// Tests put their own clock in place.

#include <cstdint>
#include <functional>

namespace Korvane {

std::int64_t PaletteSteadyNowNs();
// An empty function restores the steady clock.
void SetPaletteClockForTesting(std::function<std::int64_t()> clock);

}  // namespace Korvane
