#pragma once
// A clock that never goes back, for budgets, time-outs and durations. Its zero is
// arbitrary: only differences between readings mean anything.

namespace Korvane {

double MonotonicMs();

}  // namespace Korvane
