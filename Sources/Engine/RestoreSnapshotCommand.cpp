// The restore action: one signed "restore_snapshot" command returns the open project to a
// snapshot taken of it earlier in this process. ARCHICAD opens a restore copy of the snapshot
// (never the snapshot's own file) and the model is saved over the project's own path, which
// the rescue copy backs up first. Edits made since the snapshot are discarded, so their count
// must be confirmed by the page. Main thread, from the work queue.

#include <cstdint>
#include <optional>
#include <string>

#include "Engine/CommandHandlers.h"
#include "Engine/DocumentEvents.h"
#include "Engine/JoinLimited.h"
#include "Engine/StepOutcome.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Shell/HostLog.h"
#include "Snapshots/ProjectFacts.h"
#include "Snapshots/ProjectOperations.h"
#include "Snapshots/RestoreCopies.h"
#include "Snapshots/RestoreResult.h"

namespace Korvane::CadV2::AcHost {
namespace {

constexpr GSErrCode kNotTried = static_cast<GSErrCode>(0x81060001);
constexpr std::int64_t kLateOpenTicks = 300000000;  // 30 s

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// W + T of the confirmation text: the edits a restore would discard.
std::string LostEditsWords(const LostEdits& lost) {
  const std::string count = std::to_string(lost.count);
  std::string words = lost.exact ? count + " edit(s) made after the snapshot"
                                 : "edits made after the snapshot (at least " + count +
                                       "; the host cannot count them exactly)";
  if (!lost.labels.empty()) words += ": " + JoinLimited(lost.labels, 5, ", ");
  return words;
}

// Holds the host's project events back while the project is reopened, and lets go of them,
// of the busy state and of the progress window however the reopen ends.
class RestoreRunningScope {
 public:
  RestoreRunningScope(bool& restoreRunning, std::string& runningCommandId, const std::string& commandId)
      : restoreRunning_(restoreRunning), runningCommandId_(runningCommandId) {
    restoreRunning_ = true;
    runningCommandId_ = commandId;
    DocumentEvents::SetRestoreRunning(true);
  }
  ~RestoreRunningScope() { End(); }
  RestoreRunningScope(const RestoreRunningScope&) = delete;
  RestoreRunningScope& operator=(const RestoreRunningScope&) = delete;

  void OpenProgress() { OpenSaveProgressWindow(progressOpen_, kRestoreSnapshotTitle); }

  // The project events the reopen fired.
  std::int32_t End() {
    if (ended_) return events_;
    ended_ = true;
    CloseSaveProgressWindow(progressOpen_);
    events_ = DocumentEvents::EventsDuringRestore();
    DocumentEvents::SetRestoreRunning(false);
    restoreRunning_ = false;
    runningCommandId_.clear();
    return events_;
  }

 private:
  bool& restoreRunning_;
  std::string& runningCommandId_;
  bool progressOpen_ = false;
  bool ended_ = false;
  std::int32_t events_ = 0;
};

}  // namespace

void RestoreSnapshot(CommandContext& context) {
  const Message& message = context.message;
  const std::string& commandId = message.commandId;
  const std::int64_t start = context.start;
  CommandServices& engine = context.engine;
  SnapshotStore& snapshotStore = context.snapshotStore;
  auto refuse = [&](const std::string& reasonCode, const std::string& text,
                    const std::optional<LostEdits>& lostEdits = std::nullopt) {
    CommandRejection rejection = context.Rejection(reasonCode, text);
    rejection.lostEdits = lostEdits;
    engine.FinishCommand(rejection);
  };

  // The pre-run gate, with a full read of the model.
  ModelRead read;
  if (!engine.PassPreRunGate(message, context.sender, context.timing, read)) return;
  if (!read.ok) {
    const StepFailure failure = FailModelUnreadableBefore(read.hostError, "the restore");
    refuse(failure.reasonCode, failure.message);
    return;
  }

  const std::string documentId = context.documentIdentity.Get(true);
  const std::string documentKey = engine.DocumentKey();

  // Only a snapshot of this document, taken in this process, whose files are as taken.
  const std::string snapshotId = message.snapshotId.value_or("");
  const SnapshotRecord* found = snapshotStore.FindForDocument(snapshotId, documentId);
  if (found == nullptr) {
    refuse(Reason::kNotFound, "snapshot " + snapshotId +
                            " was not taken of this project in this ARCHICAD session; nothing was touched");
    return;
  }
  const SnapshotRecord record = *found;
  if (!snapshotStore.Verify(record)) {
    refuse(Reason::kNotFound, "snapshot file changed or missing: " + record.snapshotId + "; nothing was touched");
    return;
  }

  // The edits the restore would discard, confirmed by their count.
  LostEdits lost;
  if (record.undoMark) {
    lost = context.undoLedger.LostEditsSince(*record.undoMark);
  } else {
    lost.exact = false;
  }
  const bool confirmed = (lost.count <= 0 && lost.exact) ||
                         (message.acceptLostEdits && *message.acceptLostEdits >= lost.count);
  if (!confirmed) {
    refuse(Reason::kConfirmRequired,
           "Restoring snapshot " + record.snapshotId + " discards " + LostEditsWords(lost) +
               "; send restore_snapshot again with acceptLostEdits " + std::to_string(lost.count) +
               " to confirm. Nothing was touched.",
           lost);
    return;
  }

  // Only a solo project with a file of its own is restored.
  const ProjectFacts project = ReadProjectFacts();
  if (project.teamwork) {
    refuse(Reason::kUnsupported, "a Teamwork project is not restored from a file; nothing was touched");
    return;
  }
  if (project.untitled || project.path.empty()) {
    refuse(Reason::kInternal, "the project has no file of its own to return to; nothing was touched");
    return;
  }
  const std::string soloRefusal = CheckSoloTarget(project.path, record.extension);
  if (!soloRefusal.empty()) {
    refuse(Reason::kUnsupported, soloRefusal + "; nothing was touched");
    return;
  }
  std::string restoreCopyPath;
  std::string rescueCopyPath;
  std::string copiesMessage;
  if (!snapshotStore.PrepareRestore(record, project.path, restoreCopyPath, rescueCopyPath, copiesMessage)) {
    refuse(Reason::kInternal, "the restore copies failed (" + copiesMessage + "); nothing was touched");
    return;
  }

  // From here on the action always answers with the restore's result.
  RestoreReport report;
  report.saveError = kNotTried;
  double openMs = 0;
  double saveMs = 0;
  std::int32_t events = 0;
  {
    RestoreRunningScope running(context.restoreRunning, context.runningCommandId, commandId);
    running.OpenProgress();
    report.openError = OpenProjectFile(restoreCopyPath, openMs);
    report.opened = report.openError == 0;
    if (report.opened) {
      if (SnapshotStore::CheckProjectPathUnchanged(project.path, rescueCopyPath, report.saveRefusal)) {
        report.saveError = SaveProjectAs(project.path, saveMs);
        report.atOwnPathSaved = report.saveError == 0;
        if (report.atOwnPathSaved) report.copyRemoved = SnapshotStore::RemoveRestoreCopy(record, restoreCopyPath);
      } else if (report.saveRefusal.empty()) {
        report.saveRefusal = "whether anything is at " + project.path + " could not be checked";
      }
    }
    events = running.End();
  }

  // The reopened project keeps its document id under a new key and starts a new history.
  if (report.opened) {
    if (events == 0) context.lateOpenUntil = MonotonicTicks() + kLateOpenTicks;
    context.undoLedger.ForgetDocument(documentKey);
    context.documentIdentity.Adopt(documentId);
    engine.DocumentKey();
    // The read refreshes the stamp gate and the revision; a failed one resets the gate, so the
    // next command reads the model again.
    (void)engine.ReadModelFull("edit", GateAfterRead::Keep);
  }
  const std::optional<Document> document = engine.CurrentDocument();
  engine.NoteRevision("restore");

  std::string saveWords;
  if (!report.opened) {
    saveWords = "save as not tried";
  } else if (report.saveRefusal.empty()) {
    saveWords = "save as err=" + std::to_string(report.saveError) + " (" + std::to_string(WholeMs(saveMs)) + " ms)";
  } else {
    saveWords = "save as skipped (not saved to " + project.path + ": " + report.saveRefusal + ")";
  }
  HostLog("v2 restore " + commandId + ": " + record.snapshotId + " open err=" + std::to_string(report.openError) +
          " (" + std::to_string(WholeMs(openMs)) + " ms), " + saveWords +
          ", restore copy removed=" + TrueFalse(report.copyRemoved) + ", open events during the call " +
          std::to_string(events) + "; lost edits " + std::to_string(lost.count) + " (exact " +
          TrueFalse(lost.exact) + "); ondisk " + rescueCopyPath);

  report.commandId = commandId;
  report.snapshotId = record.snapshotId;
  report.projectPath = project.path;
  report.restoreCopyPath = restoreCopyPath;
  report.rescueCopyPath = rescueCopyPath;
  report.lostEdits = lost;
  report.durationMs = MsSince(start);
  engine.Dispatch(ReceiptDispatch{message.id, message.host.value_or(context.sender), context.sender, document,
                                  RestoreResultText(report), LedgerCopy::Store, ReceiptStage::Run});
}

}  // namespace Korvane::CadV2::AcHost
