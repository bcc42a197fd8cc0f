/*
 * Holds one process-wide clock function and copies it into each new set of executor options, so a
 * later change does not reach options already made.
 */
#include "Engine/StepExecutorClock.h"

#include <utility>

namespace Korvane::CadV2 {
namespace {

std::function<double()>& Clock() {
  static std::function<double()> clock;
  return clock;
}

}  // namespace

void SetStepExecutorClock(std::function<double()> clock) { Clock() = std::move(clock); }

ExecutorOptions StepExecutorOptions() {
  ExecutorOptions options;
  options.clock = Clock();
  return options;
}

}  // namespace Korvane::CadV2
