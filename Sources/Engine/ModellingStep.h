#pragma once
// The named steps of one signed "archicad" command, in the order ExecuteArchicad runs them:
// screen, pre-read, snapshot, who hosts whom, run, read after, diff and scope, then commit
// or rollback, and the outcome. Each step reads and fills the record they hand on; a step
// that returns false has sent the command's one receipt, and the steps after it do not run.
// Main thread, from the work queue.

#include <optional>
#include <string>
#include <vector>

#include "Engine/CommandContext.h"
#include "Engine/CommandScreen.h"
#include "Engine/Executor.h"
#include "Engine/ModelDiff.h"
#include "Engine/ModelSnapshot.h"
#include "Engine/StepOutcome.h"
#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2::AcHost {

struct ModellingStep {
  explicit ModellingStep(CommandContext& contextIn) : context(contextIn) {}

  CommandContext& context;
  ModelRead read;  // the pre-run gate's full read
  std::string documentId;
  std::string documentKey;
  ScreenVerdict verdict;
  ModelSnapshot before;
  std::optional<SnapshotRef> snapshotRef;
  std::string snapshotNote;
  HostedElements hosted;
  ExecutorResult result;
  ModelSnapshot after;

  // What the diff and the answers found.
  ModelDiff diff;
  bool stepOk = false;
  std::string failCode = "RUNTIME_ERROR";
  std::string failText;
  std::optional<ScopeViolation> violation;
  std::vector<std::string> cascade;  // deleted with an allowed element

  ReceiptPayload receipt;
  std::string text;  // the receipt's message

  // The snapshot's id, empty when none was taken.
  std::string SnapshotId() const { return snapshotRef ? snapshotRef->id : std::string(); }
  // A "rejected" receipt before anything ran; it reports the snapshot once one was taken.
  void Refuse(const std::string& reasonCode, const std::string& message, const std::optional<ScreenSummary>& screen);
};

// Before the run; each false has refused the step.
[[nodiscard]] bool Screen(ModellingStep& step);
[[nodiscard]] bool PreRead(ModellingStep& step);
[[nodiscard]] bool Snapshot(ModellingStep& step);
[[nodiscard]] bool ReadWhoHostsWhom(ModellingStep& step);

// The run, and after it; ReadAfterRun's false has answered the step as not diffed.
void Run(ModellingStep& step);
[[nodiscard]] bool ReadAfterRun(ModellingStep& step);
void DiffAndScope(ModellingStep& step);
void Commit(ModellingStep& step);
// False when the model could not be read after the rollback, the receipt already sent.
[[nodiscard]] bool Rollback(ModellingStep& step);
void Outcome(ModellingStep& step);

}  // namespace Korvane::CadV2::AcHost
