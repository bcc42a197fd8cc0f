/*
 * Gives monotonic nanoseconds, or the answer of a replacement function when one is set.
 */
#include "Palette/PaletteClock.h"

#include <chrono>

namespace Korvane {
namespace {

std::function<std::int64_t()>& TestClock() {
  // Built on first use, and empty until a test sets it.
  static std::function<std::int64_t()> clock;
  return clock;
}

}  // namespace

std::int64_t PaletteSteadyNowNs() {
  if (TestClock()) return TestClock()();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetPaletteClockForTesting(std::function<std::int64_t()> clock) { TestClock() = std::move(clock); }

}  // namespace Korvane
