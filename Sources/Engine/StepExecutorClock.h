#pragma once
// The clock whose time budget the modelling step and the query hand to the executor:
// MonotonicMs unless a test puts in the simulated host's clock. Main thread.

#include <functional>

#include "Engine/Executor.h"

namespace Korvane::CadV2 {

// An empty clock restores MonotonicMs.
void SetStepExecutorClock(std::function<double()> clock);

// The default options with that clock.
ExecutorOptions StepExecutorOptions();

}  // namespace Korvane::CadV2
