// The modelling step: one signed "archicad" command, screened, scoped, run as the host's own
// undo step, diffed, rolled back when it fails, and answered with exactly one receipt.
// Main thread, from the work queue.

#include "Engine/CommandHandlers.h"
#include "Engine/ModellingStep.h"

namespace Korvane::CadV2::AcHost {

void ExecuteArchicad(CommandContext& context) {
  ModellingStep step(context);
  // The pre-run gate, which also reads the model in full.
  if (!context.engine.PassPreRunGate(context.message, context.sender, context.timing, step.read)) return;
  if (!Screen(step) || !PreRead(step) || !Snapshot(step) || !ReadWhoHostsWhom(step)) return;
  Run(step);
  if (!ReadAfterRun(step)) return;
  DiffAndScope(step);
  if (step.stepOk && !step.violation) {
    Commit(step);
  } else if (!Rollback(step)) {
    return;
  }
  Outcome(step);
}

void ModellingStep::Refuse(const std::string& reasonCode, const std::string& message,
                           const std::optional<ScreenSummary>& screen) {
  CommandRejection rejection = context.Rejection(reasonCode, message);
  rejection.snapshot = snapshotRef;
  rejection.screen = screen;
  context.engine.FinishCommand(rejection);
}

}  // namespace Korvane::CadV2::AcHost
