/*
 * Both functions read the steady clock as whole nanoseconds and differ only in scaling.
 */
#include "Foundation/MonotonicClock.h"

#include <chrono>

namespace Korvane {

double MonotonicMs() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // Floating division keeps the fraction: 1,500,000 ns gives 1.5.
  return static_cast<double>(ns.count()) / 1'000'000.0;
}

std::int64_t MonotonicTicks() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // Integer division drops the remainder: 1,299 ns gives 12.
  return static_cast<std::int64_t>(ns.count() / 100);
}

}  // namespace Korvane
