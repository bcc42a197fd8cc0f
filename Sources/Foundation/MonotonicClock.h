#pragma once
// A clock that never goes back, for budgets, time-outs and durations. Its zero is
// arbitrary: only differences between readings mean anything.

#include <cstdint>

namespace Korvane {

double MonotonicMs();
// The same clock in the 100 ns ticks of the wire's times, for durations kept beside them.
std::int64_t MonotonicTicks();

}  // namespace Korvane
