// The modelling step up to and with its run: the screen against the allow-list, the model
// and the scope before, the snapshot the command asks for, who hosts whom, and the run.

#include <cstdint>
#include <optional>
#include <string>

#include "Engine/CommandScreen.h"
#include "Engine/Executor.h"
#include "Engine/JoinLimited.h"
#include "Engine/ModellingStep.h"
#include "Engine/StepExecutorClock.h"
#include "Engine/StepOutcome.h"
#include "Engine/StepScope.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Shell/HostLog.h"
#include "Snapshots/ProjectFacts.h"
#include "Snapshots/ProjectOperations.h"
#include "Snapshots/SnapshotMode.h"

namespace Korvane::CadV2::AcHost {
namespace {

// The snapshot a modelling step asks for; false refuses the step with the refusal text (INTERNAL).
[[nodiscard]] bool TakeStepSnapshot(ModellingStep& step, std::string& refusal) {
  CommandContext& context = step.context;
  const Message& message = context.message;
  SnapshotStore& snapshotStore = context.snapshotStore;
  if (!snapshotStore.ShouldSnapshot(message.snapshotPolicy, message.planId)) return true;
  const std::string policy = message.snapshotPolicy.value_or("-");

  const SnapshotModeDecision decision = DecideSnapshotMode(context.engine.ReadSnapshotFacts());
  if (decision.mode != "save_then_copy") {
    refusal = "snapshot failed, nothing ran (" + policy + ", mode " + decision.mode + "): " + SnapshotReasonText(decision);
    return false;
  }

  const ProjectFacts project = ReadProjectFacts();
  double saveMs = 0;
  const UndoMark mark = context.undoLedger.MarkOf(step.documentKey);
  // Called by the store right before it copies the project file.
  const SnapshotStore::SaveFunction save = [&saveMs](std::string& error) {
    bool opened = false;
    OpenSaveProgressWindow(opened, kSaveBeforeSnapshotTitle);
    const GSErrCode code = SaveProjectInPlace(saveMs);
    CloseSaveProgressWindow(opened);
    if (code != 0) {
      error = "the project could not be saved in place (error " + std::to_string(code) + ")";
      return false;
    }
    return true;
  };
  const SnapshotOutcome outcome = snapshotStore.Take(SnapshotSource{step.documentId, project.path}, decision.mode,
                                                     message.planId, message.commandId, mark, save);
  if (outcome.ok && outcome.record) {
    const SnapshotRecord& record = *outcome.record;
    step.snapshotRef = SnapshotRef{record.snapshotId, record.takeMs, record.bytes, record.mode};
    step.snapshotNote = record.note;
    std::string line = "v2 snapshot " + record.snapshotId + ": " + record.mode + ", " + std::to_string(record.takeMs) +
                       " ms (save " + std::to_string(WholeMs(saveMs)) + " ms), " + std::to_string(record.bytes) +
                       " bytes -> " + record.path;
    if (!snapshotStore.LastPruned().empty()) {
      line += "; pruned " + std::to_string(snapshotStore.LastPruned().size()) + " file(s)";
    }
    HostLog(line);
    return true;
  }

  // The save may have gone through before the copy failed; the revision follows the model.
  ModelSnapshot fresh;
  GSErrCode freshError = 0;
  if (fresh.Read(freshError)) context.engine.NoteOutsideEdit(step.documentKey, fresh);
  refusal = "snapshot failed, nothing ran (" + policy + "): " + outcome.message +
            (outcome.saved ? "; the project was saved in place first" : "");
  return false;
}

}  // namespace

bool Screen(ModellingStep& step) {
  CommandContext& context = step.context;
  step.documentId = context.documentIdentity.Get(true);
  step.documentKey = context.engine.DocumentKey();
  step.verdict = ScreenCommands("archicad", context.message.commands, context.engine.TapirVersion());
  if (step.verdict.status == "allowed") return true;
  HostLog("v2 command " + context.message.commandId + " screen " + step.verdict.reasonCode + ": " +
          step.verdict.message);
  step.Refuse(step.verdict.reasonCode, EnsureNothingRan(step.verdict.message), step.verdict.screen);
  return false;
}

bool PreRead(ModellingStep& step) {
  // The model before, from the gate's read.
  GSErrCode beforeError = 0;
  if (!step.read.TakeSnapshot(step.before, beforeError)) {
    const StepFailure failure = FailModelUnreadableBefore(beforeError, "the step");
    step.Refuse(failure.reasonCode, failure.message, std::nullopt);
    return false;
  }

  // Scope before: the step may target only what is its own.
  const Message& message = step.context.message;
  const ScreenVerdict& verdict = step.verdict;
  const ScopeCheck scopeBefore = CheckStepScope(verdict.elementIds, verdict.writeEffect, message.planId, message.scope,
                                                step.documentId, step.context.createdElementIds, step.before);
  if (scopeBefore.ok) return true;
  std::string text = scopeBefore.message;
  if (!scopeBefore.notFound.empty()) text += " (missing: " + JoinLimited(scopeBefore.notFound, 10, ", ") + ")";
  if (scopeBefore.scopeViolation) {
    const auto& outside =
        verdict.writeEffect == "delete" ? scopeBefore.scopeViolation->deleted : scopeBefore.scopeViolation->modified;
    text += " (outside the scope: " + JoinLimited(outside, 10, ", ") + ")";
  }
  step.Refuse(scopeBefore.reasonCode, EnsureNothingRan(text), verdict.screen);
  return false;
}

bool Snapshot(ModellingStep& step) {
  // The snapshot of the project file when the command asks for one, then the model again.
  std::string refusal;
  if (!TakeStepSnapshot(step, refusal)) {
    step.Refuse(Reason::kInternal, refusal, std::nullopt);
    return false;
  }
  if (!step.snapshotRef) return true;
  const double beforeStart = MonotonicMs();
  GSErrCode rereadError = 0;
  const bool reread = step.before.Read(rereadError);
  step.context.timing.before = MsSinceMono(beforeStart);
  if (reread) return true;
  const StepFailure failure = FailModelUnreadableBefore(rereadError, "the step");
  step.Refuse(failure.reasonCode, failure.message, std::nullopt);
  return false;
}

bool ReadWhoHostsWhom(ModellingStep& step) {
  // So that a door deleted with its allowed wall is not a violation.
  step.hosted = step.context.engine.ReadHostedElementsTimed(step.context.timing);
  if (step.hosted.owners) return true;
  const StepFailure failure = FailHierarchyUnreadable(step.hosted.hostError);
  step.Refuse(failure.reasonCode, failure.message, std::nullopt);
  return false;
}

void Run(ModellingStep& step) {
  // Each Tapir write is one native undo step by itself; nothing is wrapped here.
  CommandContext& context = step.context;
  const RunningWork running(context.runningCommandId, context.message.commandId, context.timing);
  step.result =
      Executor::Run(ToHostCommands(context.message.commands), context.message.timeBudgetMs, StepExecutorOptions());
}

}  // namespace Korvane::CadV2::AcHost
