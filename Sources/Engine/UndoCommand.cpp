// The undo action: one signed "undo" command takes back earlier steps of ours, one command or
// a whole plan, by deleting again what they created in one native undo step, when the undo
// ledger finds that still safe. Main thread, from the work queue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/CommandHandlers.h"
#include "Engine/CommandTiming.h"
#include "Engine/DeleteOurs.h"
#include "Engine/JoinLimited.h"
#include "Engine/ModelDiff.h"
#include "Engine/UndoOutcome.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/WireTime.h"
#include "Protocol/ProductPrefix.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {

// Works in stages: gate, target lookup, model and hierarchy reads, then the ledger's plan. Each
// stage before the delete can end the command with a refusal, so nothing is deleted until all of
// them pass. After that the receipt rests on two facts: whether DeleteOurs succeeded and whether
// the model could be read again.
void Undo(CommandContext& context) {
  const Message& message = context.message;
  const std::string& commandId = message.commandId;
  const std::int64_t start = context.start;
  CommandTiming& timing = context.timing;
  CommandServices& engine = context.engine;
  UndoLedger& undoLedger = context.undoLedger;
  SnapshotStore& snapshotStore = context.snapshotStore;

  // Each caller returns right after this, so a refused command gets no second answer from the end
  // of the function.
  auto refuse = [&](const std::string& reasonCode, const std::string& text,
                    const std::optional<FallbackInfo>& fallback) {
    CommandRejection rejection = context.Rejection(reasonCode, text);
    rejection.fallback = fallback;
    engine.FinishCommand(rejection);
  };

  // The pre-run gate, which reads the model in full for this kind.
  ModelRead read;
  // On false the gate has already sent the rejection, so nothing more is answered here.
  if (!engine.PassPreRunGate(message, context.sender, timing, read)) return;
  const std::string documentKey = engine.DocumentKey();

  // The target, and the snapshot taken before it.
  const SnapshotRecord* record = nullptr;
  // The ledger entry must be a modelling command that succeeded; a failed, unanswered or other
  // kind of command counts as not found. With neither target set, record stays null and the ledger
  // is still asked.
  if (message.targetCommandId) {
    const std::string& target = *message.targetCommandId;
    const LedgerEntry* entry = context.commandLedger.Find(target);
    if (entry == nullptr || entry->kind != "archicad" || !entry->receipt || entry->receipt->status != "succeeded") {
      refuse(Reason::kNotFound, "no committed ARCHICAD action " + target + " in this session", std::nullopt);
      return;
    }
    // The command's own snapshot comes first; without one, the snapshot found for its plan is
    // used.
    if (entry->receipt->snapshot) record = snapshotStore.Find(entry->receipt->snapshot->id);
    if (record == nullptr) record = snapshotStore.FindForPlan(entry->planId);
  } else if (message.targetPlanId) {
    record = snapshotStore.FindForPlan(message.targetPlanId);
  }
  std::optional<std::string> snapshotId;
  std::optional<UndoMark> mark;
  // A copy that no longer carries its digest is never offered as the way back.
  if (record != nullptr && snapshotStore.Verify(*record)) {
    snapshotId = record->snapshotId;
    mark = record->undoMark;
  }

  // The model before, from the gate's read, and who hosts whom.
  ModelSnapshot before;
  GSErrCode beforeError = 0;
  if (!read.TakeSnapshot(before, beforeError)) {
    const UndoOutcome outcome = FailUndoModelUnreadable(beforeError);
    HostLog("v2 undo " + commandId + " refused INTERNAL: " + outcome.message);
    refuse(outcome.reasonCode, outcome.message, std::nullopt);
    return;
  }
  const HostedElements hosted = engine.ReadHostedElementsTimed(timing);
  if (!hosted.owners) {
    const UndoOutcome outcome = FailUndoHierarchyUnreadable(hosted.hostError);
    HostLog("v2 undo " + commandId + " refused INTERNAL: " + outcome.message);
    refuse(outcome.reasonCode, outcome.message, std::nullopt);
    return;
  }
  // An unread hosted element might sit on one that is about to be deleted and would go with it
  // unseen, so a single one is enough to refuse.
  if (hosted.unreadable > 0) {
    const UndoOutcome outcome = FailUndoHierarchyIncomplete(hosted.unreadable);
    HostLog("v2 undo " + commandId + " refused INTERNAL: " + outcome.message + " (unreadable headers " +
            std::to_string(before.unreadable) + ")");
    refuse(outcome.reasonCode, outcome.message, std::nullopt);
    return;
  }

  // The plan.
  const UndoPlan plan = undoLedger.PlanUndo(documentKey, message.targetCommandId, message.targetPlanId, before.stamps,
                                            *hosted.owners, snapshotId, mark ? &*mark : nullptr);
  // Only "compensate" leads on to the delete. Another non-empty method is itself the reason code,
  // and an empty one is reported as INTERNAL.
  if (plan.method != "compensate") {
    const std::string code = plan.method.empty() ? std::string(Reason::kInternal) : plan.method;
    HostLog("v2 undo " + commandId + " refused " + code + ": " + plan.message);
    // A restore is offered only for these two codes; the plan's fallback is dropped for the rest.
    const bool offersRestore = code == Reason::kNotOnTop || code == Reason::kUndoLost;
    refuse(code, plan.message, offersRestore ? plan.fallback : std::nullopt);
    return;
  }

  // The compensating delete, as one native undo step.
  std::string label;
  // The first command the ledger still finds gives the label, without its product prefix, since
  // WithProductPrefix is applied again below. One action gives "undo" and the label, three give
  // "undo plan (3 actions)"; a plan of a single command takes the first form.
  for (const std::string& id : plan.commandIds) {
    if (const LedgerAction* action = undoLedger.FindAction(id)) {
      label = StripProductPrefix(action->stepName);
      break;
    }
  }
  const std::size_t actionCount = plan.commandIds.size();
  const std::size_t elementCount = plan.elementIds.size();
  const std::string stepName = actionCount == 1
                                   ? WithProductPrefix("undo " + label)
                                   : WithProductPrefix("undo plan (" + std::to_string(actionCount) + " actions)");
  std::string deleteError;
  bool deleted = false;
  {
    const RunningWork running(context.runningCommandId, commandId, timing);
    deleted = DeleteOurs(plan.elementIds, stepName, deleteError);
  }

  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = "undo";

  // The model after, at most two attempts.
  const double afterStart = MonotonicMs();
  ModelSnapshot after;
  GSErrCode afterError = 0;
  int afterAttempts = 0;
  const bool afterOk = TryTwice([&]() { return after.Read(afterError); }, afterAttempts);
  timing.after = MsSinceMono(afterStart);
  timing.extraReads = afterAttempts;

  // The action ids of what was taken back, for the engine's own record.
  auto noteUndone = [&] {
    // Called only after a delete that succeeded; a command the ledger cannot find adds no action
    // id.
    for (const std::string& id : plan.commandIds) {
      if (const LedgerAction* action = undoLedger.FindAction(id)) context.undoneActionIds.insert(action->actionId);
    }
  };
  // Cut at ten for the log lines alone; receipt.undone carries the full list.
  const std::string commands = JoinLimited(plan.commandIds, 10, ", ");
  const std::string elements = JoinLimited(plan.elementIds, 10, ", ");

  if (afterOk) {
    // The diff decides the result only when the delete failed; after a success it just supplies
    // the counts of receipt.changed.
    const ModelDiff diff = DiffModels(before, after);
    receipt.durationMs = MsSince(start);
    if (deleted) {
      // The totals come from the read just made, so they describe the model without the deleted
      // elements.
      undoLedger.MarkCompensated(documentKey, plan.commandIds, SummarizeStamps(after.stamps));
      noteUndone();
      receipt.status = "succeeded";
      receipt.message = "undid " + std::to_string(actionCount) + " action(s) by deleting the " +
                        std::to_string(elementCount) + " element(s) they created, in one undo step \"" + stepName +
                        "\"";
      receipt.changed = CountModelDiff(diff);
      receipt.undone = plan.commandIds;
      receipt.documentChanged = true;
    } else if (diff.Empty()) {
      // The delete failed and both reads agree, so the receipt can say that nothing changed:
      // rejected, not failed.
      receipt.status = "rejected";
      receipt.reasonCode = Reason::kInternal;
      receipt.message = "nothing was undone: " + deleteError;
      receipt.documentChanged = false;
    } else {
      // Something changed, but not as planned, so no command is marked as compensated; the model
      // just read is noted as an outside edit instead.
      engine.NoteOutsideEdit(documentKey, after);
      receipt.status = "failed";
      receipt.reasonCode = Reason::kInternal;
      receipt.message = "the compensating delete failed part-way (" + deleteError + "); check the model";
    }
    engine.NoteRevision("undo");
    HostLog("v2 undo " + commandId + " " + receipt.status + " " + receipt.reasonCode.value_or("") +
            " (unreadable headers before/after " + std::to_string(before.unreadable) + "/" +
            std::to_string(after.unreadable) + ", hierarchy skipped " + std::to_string(hosted.unreadable) + "): [" +
            commands + "] deleting [" + elements + "]: " + *receipt.message);
  } else {
    if (deleted) {
      // The delete did succeed, so the commands must still be marked, only without totals, as
      // there is no read to sum up.
      undoLedger.MarkCompensatedWithoutTotals(documentKey, plan.commandIds);
      noteUndone();
    }
    const UndoOutcome outcome = UndoOutcomeText(deleted, elementCount, actionCount, stepName, deleteError, afterError,
                                                afterAttempts, snapshotId.value_or(""));
    // Failed even when the delete succeeded, because without a second read its effect cannot be
    // confirmed.
    receipt.status = "failed";
    receipt.reasonCode = outcome.reasonCode;
    receipt.message = outcome.message;
    receipt.durationMs = MsSince(start);
    receipt.documentChanged = outcome.documentChanged;
    engine.NoteRevision("undo");
    HostLog("v2 undo " + commandId + " failed INTERNAL: [" + commands + "] deleting [" + elements +
            "]: " + outcome.message);
  }
  context.Answer(std::move(receipt));
}

}  // namespace Korvane::CadV2::AcHost
