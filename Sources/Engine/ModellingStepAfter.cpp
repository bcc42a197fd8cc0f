// The modelling step after its run: the read after, the diff with every answer held against
// it and the scope after, then the commit into the undo ledger or the rollback of what the
// step created, and the outcome's summary line and receipt.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/AnswerChecks.h"
#include "Engine/CommandTiming.h"
#include "Engine/DeleteOurs.h"
#include "Engine/JoinLimited.h"
#include "Engine/ModellingStep.h"
#include "Engine/StepScope.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Protocol/FitReceipt.h"
#include "Protocol/ProductPrefix.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {
namespace {

// Shared by both places that build the receipt's output, so a step that could not be diffed has
// the same limit as one that could.
constexpr std::size_t kOutputBudget = 65536;

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Keeps an unset value apart from false in the log: "null" means the step could not tell whether
// the document changed.
std::string TriState(const std::optional<bool>& value) {
  if (!value) return "null";
  return TrueFalse(*value);
}

// Looks up each id's stamp in one read. An id missing from that read gets 0, the same value an
// unreadable header has, so 0 does not prove that the element exists.
std::map<std::string, std::uint64_t> StampsOf(const std::vector<std::string>& ids, const ModelSnapshot& model) {
  std::map<std::string, std::uint64_t> out;
  for (const std::string& id : ids) {
    auto it = model.stamps.find(id);
    out[id] = it == model.stamps.end() ? 0 : it->second;
  }
  return out;
}

// The checked response goes into the output as it is, not written out and read again.
ResultEntry EntryOf(const CommandResult& result, bool ok, std::optional<JsonValue> checked) {
  // The raw reply is kept only when there is no checked response. Braced initialisers are
  // evaluated left to right, so checked is tested before it is moved from.
  return ResultEntry{result.api, result.name, ok, checked ? std::string() : result.reply, std::move(checked)};
}

// "(a, b; deleted c)" of a violation, the lists cut at five.
std::string ViolationList(const ScopeViolation& violation) {
  std::string text = "(" + JoinLimited(violation.modified, 5, ", ");
  if (!violation.deleted.empty()) text += "; deleted " + JoinLimited(violation.deleted, 5, ", ");
  return text + ")";
}

// The ids the write's answer is held against: a created element's host is not one of them.
std::vector<std::string> WriteTargets(const ScreenVerdict& verdict) {
  // For a "create" with elementIds [w, h] and hostIds [h] the result is [w], since the host is
  // named but not itself created. With any other effect both ids stay.
  std::vector<std::string> targets;
  for (const std::string& id : verdict.elementIds) {
    const bool isHost = std::find(verdict.hostIds.begin(), verdict.hostIds.end(), id) != verdict.hostIds.end();
    if (verdict.writeEffect != "create" || !isHost) targets.push_back(id);
  }
  return targets;
}

// Every answer, the write's held against the two reads; the first failure names the step's.
std::vector<ResultEntry> CheckAnswers(ModellingStep& step) {
  const ScreenVerdict& verdict = step.verdict;
  const std::vector<std::string> targets = WriteTargets(verdict);
  std::vector<ResultEntry> entries;
  // Set by the first failed answer, so that later failures do not replace its text and code.
  bool failSeen = false;
  for (const CommandResult& r : step.result.results) {
    AnswerCheckContext context;
    context.name = r.name;
    // The write's answer alone gets the effect, the targets and both reads; other answers are
    // checked by host error and reply. The test for an empty name keeps a step without a write
    // from matching a result that has no name.
    if (!verdict.writeName.empty() && verdict.writeName == r.name) {
      context.effect = verdict.writeEffect;
      context.expectedItems = verdict.itemCount;
      context.ids = targets;
      context.before = &step.before;
      context.after = &step.after;
    }
    AnswerCheck check = CheckTapirAnswer(r.hostError, r.reply, context);
    // Moves just the response out of check; its ok, message, notes and reasonCode are still needed
    // below.
    entries.push_back(EntryOf(r, check.ok, std::move(check.response)));
    if (check.ok) continue;
    // An answer can fail its check although the run reported success, so this may turn a good step
    // into a failed one. Later failures also get their entry in the output.
    step.stepOk = false;
    if (failSeen) continue;
    failSeen = true;
    step.failText = r.name + ": " + check.message;
    if (!check.notes.empty()) step.failText += " (" + JoinLimited(check.notes, 3, "; ") + ")";
    // Without a code of its own the failure keeps the step's present one, "RUNTIME_ERROR" unless
    // something has set another.
    if (!check.reasonCode.empty()) step.failCode = check.reasonCode;
  }
  return entries;
}

// What the rollback's delete did, in the receipt's words.
std::string RollbackWords(const ModelDiff& diff, bool rolled, const std::string& deleteError) {
  const std::string count = std::to_string(diff.created.size());
  // Tested before rolled, which is also true when there was nothing to delete.
  if (diff.created.empty()) return "nothing was created";
  if (rolled) return "the " + count + " created element(s) were deleted again in our own undo step";
  return "deleting the " + count + " created element(s) failed (" + deleteError + ")";
}

// How the model reads after the rollback, and the way back when it is not as before.
std::string RolledBackState(const ModelDiff& left, bool unchanged, bool readsAsBefore,
                            const std::optional<SnapshotRef>& snapshot) {
  // left is the diff from before the step to after the rollback. If one created element remains
  // and there is no snapshot, the text is "; the model still differs from before (1 created, 0
  // modified, 0 deleted); check the model".
  if (unchanged) return "; the model is as before";
  std::string tail = readsAsBefore ? "; the model reads as before, but the delete failed, so that is not confirmed"
                                   : "; the model still differs from before (" + std::to_string(left.created.size()) +
                                         " created, " + std::to_string(left.modified.size()) + " modified, " +
                                         std::to_string(left.deleted.size()) + " deleted)";
  tail += snapshot ? "; restore snapshot " + snapshot->id + " to return to before the action"
                   : std::string("; check the model");
  return tail;
}

// The model could not be read after the rollback: the step is answered as not confirmed.
void AnswerRollbackUnread(ModellingStep& step, const std::string& rollbackText, bool rolled, GSErrCode error,
                          int attempts) {
  // A scope violation takes precedence over failText as the cause, the same order Rollback uses
  // when the model can be read.
  const std::string cause = step.violation ? "the step changed " + std::to_string(step.violation->count) +
                                                 " element(s) outside its scope " + ViolationList(*step.violation)
                                           : step.failText;
  const StepFailure failure =
      FailModelUnreadableAfterRollback(cause, rollbackText, error, attempts, step.SnapshotId());
  ReceiptPayload& receipt = step.receipt;
  receipt.reasonCode = failure.reasonCode;
  receipt.message = failure.message;
  receipt.durationMs = MsSince(step.context.start);
  receipt.documentChanged = failure.documentChanged;
  HostLog("v2 command " + step.context.message.commandId + " failed INTERNAL: the model read after the rollback failed " +
          std::to_string(attempts) + " time(s) (error " + std::to_string(error) + "); rolled=" + TrueFalse(rolled));
  // Moves the receipt out of the step, so no later step may use it; Rollback returns false after
  // this call for that reason.
  step.context.Answer(std::move(receipt));
}

}  // namespace

// Reads the model again and fills the receipt fields that every later outcome shares. On false the
// receipt has been sent and moved away.
bool ReadAfterRun(ModellingStep& step) {
  // The model after, at most two attempts.
  CommandTiming& timing = step.context.timing;
  const double afterStart = MonotonicMs();
  GSErrCode afterError = 0;
  int afterAttempts = 0;
  // A failed Read leaves step.after as it was, and afterError holds the code of the last attempt
  // made.
  const bool afterOk = TryTwice([&]() { return step.after.Read(afterError); }, afterAttempts);
  timing.after = MsSinceMono(afterStart);
  timing.extraReads = afterAttempts;

  ReceiptPayload& receipt = step.receipt;
  receipt.commandId = step.context.message.commandId;
  receipt.kind = "archicad";
  receipt.snapshot = step.snapshotRef;
  receipt.screen = step.verdict.screen;
  // Failure is the default status; Commit overwrites it, while Rollback leaves it standing.
  receipt.status = "failed";
  if (afterOk) return true;

  // Without a read after the run nothing can be diffed, so nothing is rolled back.
  std::vector<ResultEntry> entries;
  // The answers are still checked for the output, but without effect or reads, because there is no
  // model after the run to hold the write against.
  for (const CommandResult& r : step.result.results) {
    AnswerCheckContext context;
    context.name = r.name;
    AnswerCheck check = CheckTapirAnswer(r.hostError, r.reply, context);
    entries.push_back(EntryOf(r, check.ok, std::move(check.response)));
  }
  const StepFailure failure = FailModelUnreadableAfterStep(afterError, afterAttempts, step.SnapshotId());
  receipt.output = MakeCommandOutput(ResultsOutput(entries), kOutputBudget);
  receipt.reasonCode = failure.reasonCode;
  receipt.message = failure.message;
  receipt.durationMs = MsSince(step.context.start);
  // Reported as changed without proof: the commands have already been run and no read shows that
  // the model stayed the same.
  receipt.documentChanged = true;
  HostLog("v2 command " + step.context.message.commandId + " failed INTERNAL: the model read after the run failed " +
          std::to_string(afterAttempts) + " time(s) (error " + std::to_string(afterError) +
          "); not diffed, not rolled back");
  step.context.Answer(std::move(receipt));
  return false;
}

// Compares the two reads, settles stepOk and the failure text, then checks the scope. A violation
// does not clear stepOk, so a step is good only when stepOk is true and violation is empty.
void DiffAndScope(ModellingStep& step) {
  const Message& message = step.context.message;
  const ExecutorResult& result = step.result;
  step.diff = DiffModels(step.before, step.after);
  // Must be set before CheckAnswers, which can clear it but never sets it to true.
  step.stepOk = result.allSucceeded && !result.timedOut;
  const std::vector<ResultEntry> entries = CheckAnswers(step);

  // The run's own failures.
  if (result.timedOut) {
    // A timeout replaces whatever code and text a failed answer has already set.
    step.failCode = Reason::kTimeBudget;
    step.failText = "the action ran over its time budget of " + std::to_string(message.timeBudgetMs) + " ms (" +
                    std::to_string(WholeMs(result.elapsedMs)) + " ms)";
  } else if (step.failText.empty() && !step.stepOk) {
    // Reached when the run failed but no answer's check gave a reason, for example when 2 commands
    // have results and 3 did not run.
    step.failText = "the action stopped after " + std::to_string(result.results.size()) + " command(s); " +
                    std::to_string(result.notRun) + " did not run";
  }

  // Scope after: what changed must be the step's own, what it created included.
  const std::set<std::string> allowed =
      CollectAllowedIds(step.context.createdElementIds, step.documentId, message.planId, message.scope);
  // Dereferences owners, so the read of the hosted elements before the run must have succeeded.
  // Elements that went with an allowed one are collected in cascade.
  step.violation = CheckChangesInScope(step.diff.modified, step.diff.deleted, allowed, step.diff.created,
                                       *step.hosted.owners, &step.cascade);
  step.receipt.output = MakeCommandOutput(ResultsOutput(entries), kOutputBudget);
}

// Turns the diff into an undo ledger entry and a "succeeded" receipt. The receipt is not sent
// here: the text waits in step.text until Outcome uses it.
void Commit(ModellingStep& step) {
  CommandContext& context = step.context;
  const Message& message = context.message;
  const ModelDiff& diff = step.diff;
  ReceiptPayload& receipt = step.receipt;
  receipt.status = "succeeded";
  // With an empty diff there is nothing to undo, so no ledger entry, undo unit or change summary
  // is made.
  if (diff.Empty()) {
    step.text = "ran " + std::to_string(step.result.results.size()) + " command(s); the model did not change";
    if (!step.snapshotNote.empty()) step.text += "; " + step.snapshotNote;
    receipt.documentChanged = false;
    receipt.durationMs = MsSince(context.start);
    return;
  }
  const std::string label = WithProductPrefix(message.summary);
  CommittedAction action;
  action.commandId = message.commandId;
  action.planId = message.planId;
  action.stepName = label;
  action.effect = step.verdict.writeEffect;
  // Created elements have stamps only in the read after. Modified ones are recorded from both
  // reads, and deleted ones by id alone.
  action.created = StampsOf(diff.created, step.after);
  action.modifiedAfter = StampsOf(diff.modified, step.after);
  action.deleted = diff.deleted;
  action.namedHostIds = step.verdict.hostIds;
  if (step.snapshotRef) action.snapshotId = step.snapshotRef->id;
  action.totalsAfter = SummarizeStamps(step.after.stamps);
  action.modifiedBefore = StampsOf(diff.modified, step.before);
  // Recorded before the receipt is completed, because the undo unit carries the id that the ledger
  // returns.
  const std::string actionId = context.undoLedger.RecordAction(step.documentKey, action).actionId;
  // Remembers the new ids under the plan; DiffAndScope draws on this record for its allowed ids,
  // so a later step of the plan can build on these elements.
  if (message.planId) context.createdElementIds.Add(step.documentId, *message.planId, diff.created);

  const std::string& writeName = step.verdict.writeName;
  std::string& text = step.text;
  text = "committed as one native undo step (" +
         (writeName.empty() ? std::string("no write command") : "Tapir " + writeName) + ")";
  if (message.planId) text += " (plan step, in scope)";
  text += "; created " + std::to_string(diff.created.size()) + ", modified " + std::to_string(diff.modified.size()) +
          ", deleted " + std::to_string(diff.deleted.size());
  // These elements are part of the deleted count just written, not in addition to it.
  if (!step.cascade.empty()) text += " (" + std::to_string(step.cascade.size()) + " removed with an allowed element)";
  if (!step.snapshotNote.empty()) text += "; " + step.snapshotNote;
  receipt.changed = CountModelDiff(diff);
  receipt.undo = UndoUnit{actionId, label, true};
  receipt.documentChanged = true;
  receipt.durationMs = MsSince(context.start);
}

// Deletes what the step created, but does not restore modified or deleted elements. Whether the
// model is back is therefore decided by a new read, not by the delete's success.
bool Rollback(ModellingStep& step) {
  // Delete again what the step created, then read whether the model is as before.
  const Message& message = step.context.message;
  const ModelDiff& diff = step.diff;
  // Starts as true so that a step that created nothing does not count as a failed delete; the diff
  // below then decides alone.
  bool rolled = true;
  std::string deleteError;
  if (!diff.created.empty()) {
    rolled = DeleteOurs(diff.created, WithProductPrefix("rollback " + message.summary), deleteError);
  }
  const std::string rollbackText = RollbackWords(diff, rolled, deleteError);

  ModelSnapshot rolledBack;
  GSErrCode rollbackError = 0;
  int rollbackAttempts = 0;
  if (!TryTwice([&]() { return rolledBack.Read(rollbackError); }, rollbackAttempts)) {
    // The helper has sent the receipt, so false keeps Outcome from sending a second one.
    AnswerRollbackUnread(step, rollbackText, rolled, rollbackError, rollbackAttempts);
    return false;
  }

  const ModelDiff diff2 = DiffModels(step.before, rolledBack);
  // Needs both an equal read and a successful delete. If the delete reports an error yet the read
  // equals the one before, unchanged is false and readsAsBefore is true.
  const bool unchanged = diff2.Empty() && rolled;
  const bool readsAsBefore = diff2.Empty() && !rolled;
  step.context.engine.NoteOutsideEdit(step.documentKey, rolledBack);
  const std::string tail = RolledBackState(diff2, unchanged, readsAsBefore, step.snapshotRef);
  ReceiptPayload& receipt = step.receipt;
  // In the third case, an equal read after a failed delete, documentChanged stays unset and the
  // log shows "null".
  if (unchanged) {
    receipt.documentChanged = false;
  } else if (!readsAsBefore) {
    receipt.documentChanged = true;
  }
  receipt.durationMs = MsSince(step.context.start);
  const std::optional<ScopeViolation>& violation = step.violation;
  // A violation that was fully rolled back gets the scope code and the structured violation. The
  // tail is left out, since "rolled back" already says how the model stands.
  if (violation && unchanged) {
    receipt.reasonCode = Reason::kScope;
    step.text = "rolled back: the step changed " + std::to_string(violation->count) + " element(s) outside its scope " +
                ViolationList(*violation) + "; " + rollbackText;
    receipt.scopeViolation = violation;
  } else if (violation) {
    // The receipt has no structured violation here, so the ids appear in the text alone, and tail
    // adds what still differs and how to get back.
    receipt.reasonCode = Reason::kInternal;
    // The deleted ids are named too: a step that only deleted outside its scope would otherwise name none.
    step.text = "the step changed " + std::to_string(violation->count) + " element(s) outside its scope " +
                ViolationList(*violation) + " and could not be rolled back: " + rollbackText + tail;
  } else {
    // With no violation the step's own failure is the reason, followed by what the rollback
    // achieved.
    receipt.reasonCode = step.failCode;
    step.text = step.failText + "; " + rollbackText + tail;
  }

  // Lists the step's own diff, not the one left after the rollback. Each list is cut at ten ids,
  // so twelve show as ten and "...".
  std::string line = "v2 command " + message.commandId + " rollback: created [" + JoinLimited(diff.created, 10, ", ") +
                     "] modified [" + JoinLimited(diff.modified, 10, ", ") + "] deleted [" +
                     JoinLimited(diff.deleted, 10, ", ") + "]; rolled=" + TrueFalse(rolled) +
                     " unchanged=" + TrueFalse(unchanged);
  if (!step.cascade.empty()) line += "; cascaded [" + JoinLimited(step.cascade, 10, ", ") + "]";
  HostLog(line);
  return true;
}

// Completes the receipt that Commit or Rollback prepared and sends it. Both leave their message in
// step.text, which must be set by now.
void Outcome(ModellingStep& step) {
  // The revision, the summary line, the receipt.
  ReceiptPayload& receipt = step.receipt;
  receipt.message = step.text;
  step.context.engine.NoteRevision("command");
  // Built while the receipt is still whole, as Answer below takes it by move. The state read time
  // is the sum of the reads before and after the run; a read after a rollback is not included.
  std::string summary = "v2 command " + step.context.message.commandId + " " + receipt.status + " " +
                        receipt.reasonCode.value_or("") + " in " + std::to_string(receipt.durationMs.value_or(0)) +
                        " ms (run " + std::to_string(WholeMs(step.result.elapsedMs)) +
                        " ms, unreadable headers before/after " + std::to_string(step.before.unreadable) + "/" +
                        std::to_string(step.after.unreadable) + ", hierarchy skipped " +
                        std::to_string(step.hosted.unreadable) + ", state reads " +
                        std::to_string(WholeMs(step.before.elapsedMs + step.after.elapsedMs)) + " ms over " +
                        std::to_string(step.after.stamps.size()) + " elements)";
  if (step.snapshotRef) summary += ", snapshot " + step.snapshotRef->id;
  summary += " documentChanged=" + TriState(receipt.documentChanged) + ": " + step.text;
  HostLog(summary);
  step.context.Answer(std::move(receipt));
}

}  // namespace Korvane::CadV2::AcHost
