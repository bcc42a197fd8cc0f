// The modelling step: one signed "archicad" command, screened, scoped, run as the host's own
// undo step, diffed, rolled back when it fails, and answered with exactly one receipt.
// Main thread, from the work queue.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "Engine/AnswerChecks.h"
#include "Engine/CommandScreen.h"
#include "Engine/CommandTiming.h"
#include "Engine/DeleteOurs.h"
#include "Engine/Executor.h"
#include "Engine/StepExecutorClock.h"
#include "Engine/JoinLimited.h"
#include "Engine/ModelDiff.h"
#include "Engine/StepOutcome.h"
#include "Engine/StepScope.h"
#include "Engine/WriteHost.h"
#include "Protocol/ProductPrefix.h"
#include "Snapshots/ProjectFacts.h"
#include "Snapshots/ProjectOperations.h"
#include "Snapshots/SnapshotMode.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/WireTime.h"
#include "Protocol/FitReceipt.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {
namespace {

constexpr std::size_t kOutputBudget = 65536;

// Drops the fraction: 12.9 becomes 12.
std::int64_t WholeMs(double ms) { return static_cast<std::int64_t>(ms); }

std::int64_t MsSinceMono(double startMs) { return WholeMs(MonotonicMs() - startMs); }

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// An unset value is logged as null, which means not known, as opposed to a definite false.
std::string TriState(const std::optional<bool>& value) {
  if (!value) return "null";
  return TrueFalse(*value);
}

// Gives each id an entry, with 0 for one the model does not hold, so the id does not vanish from
// the map. For ids A and B in a model that only has A, with stamp 7, the result is A 7 and B 0.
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
  // An entry carries either the parsed response or the raw reply: when the check returned no
  // parsed response, the reply text is kept, so the answer is not lost.
  return ResultEntry{result.api, result.name, ok, checked ? std::string() : result.reply, std::move(checked)};
}

// "(a, b; deleted c)" of a violation, the lists cut at five.
std::string ViolationList(const ScopeViolation& violation) {
  std::string text = "(" + JoinLimited(violation.modified, 5, ", ");
  if (!violation.deleted.empty()) text += "; deleted " + JoinLimited(violation.deleted, 5, ", ");
  return text + ")";
}

}  // namespace

// Everything up to Executor::Run may refuse, and then no command of the step has run. From there
// on the outcome is judged from the answers, the diff of the model before and after, and the scope
// of that diff. If all hold, a change is recorded in the undo ledger; otherwise the created
// elements are deleted again and a further read tells what remains. When the read after the run
// fails, the step ends early with no rollback.
void WriteHost::ExecuteArchicad(const Message& message, const Host& sender) {
  const std::string& commandId = message.commandId;
  const std::int64_t start = NowTicks();
  CommandTiming timing("archicad", commandId, queueWaitMs, start);

  std::optional<SnapshotRef> snapshotRef;
  std::string snapshotNote;
  // Captures snapshotRef by reference, so a refusal that comes after the snapshot was taken passes
  // it on to the receipt.
  auto refuse = [&](const std::string& reasonCode, const std::string& text,
                    const std::optional<ScreenSummary>& screen) {
    FinishCommand(sender, message.id, commandId, "archicad", message.document, message.host, reasonCode, text, true,
                  true, snapshotRef, std::nullopt, std::nullopt, screen);
  };

  // The pre-run gate, which also reads the model in full.
  ModelRead read;
  if (!PassPreRunGate(message, sender, timing, read)) return;

  // Screen against the allow-list.
  const std::string documentId = documentIdentity.Get(true);
  const std::string documentKey = DocumentKey();
  const ScreenVerdict verdict = ScreenCommands("archicad", message.commands, TapirVersion());
  // The scope check below works on the verdict's element ids and write effect, so a command that
  // is not allowed must stop here, before a snapshot saves the project.
  if (verdict.status != "allowed") {
    HostLog("v2 command " + commandId + " screen " + verdict.reasonCode + ": " + verdict.message);
    refuse(verdict.reasonCode, EnsureNothingRan(verdict.message), verdict.screen);
    return;
  }

  // The model before, from the gate's read.
  ModelSnapshot before;
  GSErrCode beforeError = 0;
  if (!read.TakeSnapshot(before, beforeError)) {
    const StepFailure failure = FailModelUnreadableBefore(beforeError, "the step");
    refuse(failure.reasonCode, failure.message, std::nullopt);
    return;
  }

  // Scope before: the step may target only what is its own.
  const ScopeCheck scopeBefore = CheckStepScope(verdict.elementIds, verdict.writeEffect, message.planId, message.scope,
                                                documentId, createdElementIds, before);
  if (!scopeBefore.ok) {
    std::string text = scopeBefore.message;
    if (!scopeBefore.notFound.empty()) text += " (missing: " + JoinLimited(scopeBefore.notFound, 10, ", ") + ")";
    if (scopeBefore.scopeViolation) {
      // For a delete step the offending ids are in the deleted list, for other effects in the
      // modified one.
      const auto& outside =
          verdict.writeEffect == "delete" ? scopeBefore.scopeViolation->deleted : scopeBefore.scopeViolation->modified;
      text += " (outside the scope: " + JoinLimited(outside, 10, ", ") + ")";
    }
    refuse(scopeBefore.reasonCode, EnsureNothingRan(text), verdict.screen);
    return;
  }

  // The snapshot of the project file when the command asks for one, then the model again.
  std::string snapshotRefusal;
  // True with snapshotRef still empty means that no snapshot was called for; on false nothing has
  // run and snapshotRefusal says why.
  if (!TakeStepSnapshot(message, documentId, documentKey, snapshotRef, snapshotNote, snapshotRefusal)) {
    refuse("INTERNAL", snapshotRefusal, std::nullopt);
    return;
  }
  // Taking a snapshot saves the project first, so the gate's read is older than the state that was
  // copied. Reading again keeps anything that changed meanwhile out of the step's diff, where it
  // would count as the step's own change or as a scope violation.
  if (snapshotRef) {
    const double beforeStart = MonotonicMs();
    GSErrCode rereadError = 0;
    const bool reread = before.Read(rereadError);
    timing.before = MsSinceMono(beforeStart);
    if (!reread) {
      const StepFailure failure = FailModelUnreadableBefore(rereadError, "the step");
      refuse(failure.reasonCode, failure.message, std::nullopt);
      return;
    }
  }

  // Who hosts whom, so that a door deleted with its allowed wall is not a violation.
  const HostedElements hosted = ReadHostedElementsTimed(timing);
  if (!hosted.owners) {
    const StepFailure failure = FailHierarchyUnreadable(hosted.hostError);
    refuse(failure.reasonCode, failure.message, std::nullopt);
    return;
  }

  // Run. Each Tapir write is one native undo step by itself; nothing is wrapped here.
  const double runStart = MonotonicMs();
  runningCommandId = commandId;
  const ExecutorResult result =
      Executor::Run(ToHostCommands(message.commands), message.timeBudgetMs, StepExecutorOptions());
  runningCommandId.clear();
  timing.run = MsSinceMono(runStart);

  // The model after, at most two attempts.
  const double afterStart = MonotonicMs();
  ModelSnapshot after;
  GSErrCode afterError = 0;
  int afterAttempts = 0;
  const bool afterOk = TryTwice([&]() { return after.Read(afterError); }, afterAttempts);
  timing.after = MsSinceMono(afterStart);
  timing.extraReads = afterAttempts;

  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = "archicad";
  receipt.snapshot = snapshotRef;
  receipt.screen = verdict.screen;
  // Failed until shown otherwise: only the commit branch changes it, so the other ways out report
  // a failure.
  receipt.status = "failed";
  std::vector<ResultEntry> entries;
  const std::string snapshotId = snapshotRef ? snapshotRef->id : std::string();

  // Without a read after the run nothing can be diffed, so nothing is rolled back.
  if (!afterOk) {
    for (const CommandResult& r : result.results) {
      // Only the name is given, so each answer is checked by itself; a comparison with the model
      // would need the read that failed.
      AnswerCheckContext context;
      context.name = r.name;
      AnswerCheck check = CheckTapirAnswer(r.hostError, r.reply, context);
      entries.push_back(EntryOf(r, check.ok, std::move(check.response)));
    }
    const StepFailure failure = FailModelUnreadableAfterStep(afterError, afterAttempts, snapshotId);
    receipt.output = MakeCommandOutput(ResultsOutput(entries), kOutputBudget);
    receipt.reasonCode = failure.reasonCode;
    receipt.message = failure.message;
    receipt.durationMs = MsSince(start);
    // The run may have written, and with no second read a change cannot be ruled out, so it is
    // reported as one.
    receipt.documentChanged = true;
    HostLog("v2 command " + commandId + " failed INTERNAL: the model read after the run failed " +
            std::to_string(afterAttempts) + " time(s) (error " + std::to_string(afterError) +
            "); not diffed, not rolled back");
    DispatchReceipt(message, sender, std::move(receipt), true, true);
    return;
  }

  // Every answer, the write's held against the two reads.
  const ModelDiff diff = DiffModels(before, after);
  std::vector<std::string> targets;
  // When the step creates elements, verdict.elementIds can also name the elements that host them.
  // Those are not what the write makes, so they are left out: creating a door in wall W drops W
  // from targets, while modifying W keeps it.
  for (const std::string& id : verdict.elementIds) {
    const bool isHost =
        std::find(verdict.hostIds.begin(), verdict.hostIds.end(), id) != verdict.hostIds.end();
    if (verdict.writeEffect != "create" || !isHost) targets.push_back(id);
  }
  // The answers checked below can only turn this to false, never back to true.
  bool stepOk = result.allSucceeded && !result.timedOut;
  std::string failCode = "RUNTIME_ERROR";
  std::string failText;
  bool failSeen = false;
  for (const CommandResult& r : result.results) {
    AnswerCheckContext context;
    context.name = r.name;
    // Only the write command is held against the two reads. With an empty writeName no command
    // matches, and all are checked by their answer alone.
    if (!verdict.writeName.empty() && verdict.writeName == r.name) {
      context.effect = verdict.writeEffect;
      context.expectedItems = verdict.itemCount;
      context.ids = targets;
      context.before = &before;
      context.after = &after;
    }
    AnswerCheck check = CheckTapirAnswer(r.hostError, r.reply, context);
    entries.push_back(EntryOf(r, check.ok, std::move(check.response)));
    if (check.ok) continue;
    stepOk = false;
    // The first failing answer gives the text and code for the receipt; later ones still land in
    // entries but do not replace it.
    if (failSeen) continue;
    failSeen = true;
    failText = r.name + ": " + check.message;
    if (!check.notes.empty()) failText += " (" + JoinLimited(check.notes, 3, "; ") + ")";
    if (!check.reasonCode.empty()) failCode = check.reasonCode;
  }

  // The run's own failures.
  if (result.timedOut) {
    // Replaces what a failing answer may have set above, so an overrun is reported as TIME_BUDGET
    // whatever the answers say.
    failCode = "TIME_BUDGET";
    failText = "the action ran over its time budget of " + std::to_string(message.timeBudgetMs) + " ms (" +
               std::to_string(WholeMs(result.elapsedMs)) + " ms)";
  } else if (failText.empty() && !stepOk) {
    // Reached when the executor reports a failure although no checked answer gave a text. With two
    // results and three commands not run it reads: stopped after 2 command(s); 3 did not run.
    failText = "the action stopped after " + std::to_string(result.results.size()) + " command(s); " +
               std::to_string(result.notRun) + " did not run";
  }

  // Scope after: what changed must be the step's own, what it created included.
  const std::set<std::string> allowed = CollectAllowedIds(createdElementIds, documentId, message.planId, message.scope);
  std::vector<std::string> cascade;
  // Elements the step created count as its own. The owners map lets an element that vanished with
  // an allowed host pass, and such ids are collected in cascade for the text and the log.
  const std::optional<ScopeViolation> violation =
      CheckChangesInScope(diff.modified, diff.deleted, allowed, diff.created, *hosted.owners, &cascade);

  // The receipt's output.
  receipt.output = MakeCommandOutput(ResultsOutput(entries), kOutputBudget);
  std::string text;

  const std::string label = WithProductPrefix(message.summary);
  // Both are needed: a step whose answers were all fine is still rolled back when it touched
  // something outside its scope.
  if (stepOk && !violation) {
    // Commit.
    receipt.status = "succeeded";
    // With no change there is nothing to undo, so no ledger action is recorded and the receipt
    // carries no undo unit.
    if (diff.Empty()) {
      text = "ran " + std::to_string(result.results.size()) + " command(s); the model did not change";
      if (!snapshotNote.empty()) text += "; " + snapshotNote;
      receipt.documentChanged = false;
    } else {
      CommittedAction action;
      action.commandId = commandId;
      action.planId = message.planId;
      action.stepName = label;
      action.effect = verdict.writeEffect;
      // Stamps of created and modified elements come from the read after the run, those in
      // modifiedBefore from the read before it, so the ledger holds both states of a modified
      // element. Deleted elements are missing from the later read and are kept as bare ids.
      action.created = StampsOf(diff.created, after);
      action.modifiedAfter = StampsOf(diff.modified, after);
      action.deleted = diff.deleted;
      action.namedHostIds = verdict.hostIds;
      if (snapshotRef) action.snapshotId = snapshotRef->id;
      action.totalsAfter = SummarizeStamps(after.stamps);
      action.modifiedBefore = StampsOf(diff.modified, before);
      const std::string actionId = undoLedger.RecordAction(documentKey, action).actionId;
      // Lets later steps of the same plan target these elements, since the scope checks are given
      // createdElementIds. A command without a plan adds nothing.
      if (message.planId) createdElementIds.Add(documentId, *message.planId, diff.created);

      text = "committed as one native undo step (" +
                 (verdict.writeName.empty() ? std::string("no write command") : "Tapir " + verdict.writeName) + ")";
      if (message.planId) text += " (plan step, in scope)";
      text += "; created " + std::to_string(diff.created.size()) + ", modified " +
                  std::to_string(diff.modified.size()) + ", deleted " + std::to_string(diff.deleted.size());
      if (!cascade.empty()) text += " (" + std::to_string(cascade.size()) + " removed with an allowed element)";
      if (!snapshotNote.empty()) text += "; " + snapshotNote;
      receipt.changed = CountModelDiff(diff);
      receipt.undo = UndoUnit{actionId, label, true};
      receipt.documentChanged = true;
    }
    receipt.durationMs = MsSince(start);
  } else {
    // Roll back: delete again what the step created, then read whether the model is as before.
    bool rolled = true;
    std::string deleteError;
    // This takes back created elements only. Modified or deleted ones are not put back, which is
    // why the model is read once more below. With nothing created, rolled stays true although the
    // model may still differ.
    if (!diff.created.empty()) rolled = DeleteOurs(diff.created, WithProductPrefix("rollback " + message.summary), deleteError);
    const std::string count = std::to_string(diff.created.size());
    std::string rollbackText;
    if (diff.created.empty()) {
      rollbackText = "nothing was created";
    } else if (rolled) {
      rollbackText = "the " + count + " created element(s) were deleted again in our own undo step";
    } else {
      rollbackText = "deleting the " + count + " created element(s) failed (" + deleteError + ")";
    }

    ModelSnapshot rolledBack;
    GSErrCode rollbackError = 0;
    int rollbackAttempts = 0;
    const bool rereadOk = TryTwice([&]() { return rolledBack.Read(rollbackError); }, rollbackAttempts);
    if (!rereadOk) {
      const std::string cause =
          violation ? "the step changed " + std::to_string(violation->count) + " element(s) outside its scope " +
                          ViolationList(*violation)
                    : failText;
      const StepFailure failure =
          FailModelUnreadableAfterRollback(cause, rollbackText, rollbackError, rollbackAttempts, snapshotId);
      receipt.reasonCode = failure.reasonCode;
      receipt.message = failure.message;
      receipt.durationMs = MsSince(start);
      receipt.documentChanged = failure.documentChanged;
      HostLog("v2 command " + commandId + " failed INTERNAL: the model read after the rollback failed " +
              std::to_string(rollbackAttempts) + " time(s) (error " + std::to_string(rollbackError) +
              "); rolled=" + TrueFalse(rolled));
      DispatchReceipt(message, sender, std::move(receipt), true, true);
      return;
    }

    // Measured against the model before the step, not after it. A step that created three elements
    // and modified one shows, after a good delete, 0 created and 1 modified, so it is not
    // unchanged.
    const ModelDiff diff2 = DiffModels(before, rolledBack);
    const bool unchanged = diff2.Empty() && rolled;
    // The delete reported a failure, yet the reads agree. This case is kept apart from unchanged,
    // and documentChanged stays unset for it below.
    const bool readsAsBefore = diff2.Empty() && !rolled;
    // Hands on the model as the rollback left it, before NoteRevision below compares revisions.
    NoteOutsideEdit(documentKey, rolledBack);
    std::string tail;
    if (unchanged) {
      tail = "; the model is as before";
    } else {
      tail = readsAsBefore ? "; the model reads as before, but the delete failed, so that is not confirmed"
                           : "; the model still differs from before (" + std::to_string(diff2.created.size()) +
                                 " created, " + std::to_string(diff2.modified.size()) + " modified, " +
                                 std::to_string(diff2.deleted.size()) + " deleted)";
      tail += snapshotRef ? "; restore snapshot " + snapshotRef->id + " to return to before the action"
                          : std::string("; check the model");
    }
    if (unchanged) {
      receipt.documentChanged = false;
    } else if (!readsAsBefore) {
      receipt.documentChanged = true;
    }
    receipt.durationMs = MsSince(start);
    // SCOPE is used only when the model is back as it was. A violation with a rollback that is
    // incomplete or not confirmed becomes INTERNAL, and a failure without a violation keeps the
    // code found above.
    if (violation && unchanged) {
      receipt.reasonCode = "SCOPE";
      text = "rolled back: the step changed " + std::to_string(violation->count) + " element(s) outside its scope " +
                 ViolationList(*violation) + "; " + rollbackText;
      receipt.scopeViolation = violation;
    } else if (violation) {
      receipt.reasonCode = "INTERNAL";
      // The deleted ids are named too: a step that only deleted outside its scope would otherwise name none.
      text = "the step changed " + std::to_string(violation->count) + " element(s) outside its scope " +
             ViolationList(*violation) + " and could not be rolled back: " + rollbackText + tail;
    } else {
      receipt.reasonCode = failCode;
      text = failText + "; " + rollbackText + tail;
    }

    std::string line = "v2 command " + commandId + " rollback: created [" + JoinLimited(diff.created, 10, ", ") +
                       "] modified [" + JoinLimited(diff.modified, 10, ", ") + "] deleted [" +
                       JoinLimited(diff.deleted, 10, ", ") + "]; rolled=" + TrueFalse(rolled) +
                       " unchanged=" + TrueFalse(unchanged);
    if (!cascade.empty()) line += "; cascaded [" + JoinLimited(cascade, 10, ", ") + "]";
    HostLog(line);
  }

  // The revision, the summary line, the receipt.
  receipt.message = text;
  // Comes after both branches have updated the ledger, and logs only when the revision differs
  // from the last one reported.
  NoteRevision("command");
  // Built before the dispatch, which moves the receipt away.
  std::string summary = "v2 command " + commandId + " " + receipt.status + " " + receipt.reasonCode.value_or("") +
                        " in " + std::to_string(receipt.durationMs.value_or(0)) + " ms (run " +
                        std::to_string(WholeMs(result.elapsedMs)) + " ms, unreadable headers before/after " +
                        std::to_string(before.unreadable) + "/" + std::to_string(after.unreadable) +
                        ", hierarchy skipped " + std::to_string(hosted.unreadable) + ", state reads " +
                        std::to_string(WholeMs(before.elapsedMs + after.elapsedMs)) + " ms over " +
                        std::to_string(after.stamps.size()) + " elements)";
  if (snapshotRef) summary += ", snapshot " + snapshotRef->id;
  summary += " documentChanged=" + TriState(receipt.documentChanged) + ": " + text;
  HostLog(summary);
  DispatchReceipt(message, sender, std::move(receipt), true, true);
}

}  // namespace Korvane::CadV2::AcHost

namespace Korvane::CadV2::AcHost {

// Returns true without touching snapshot when the policy and plan call for none. Otherwise the
// snapshot must be complete before the step may run: on false, refusal holds the whole text and
// the caller runs nothing.
bool WriteHost::TakeStepSnapshot(const Message& message, const std::string& documentId, const std::string& documentKey,
                                 std::optional<SnapshotRef>& snapshot, std::string& note, std::string& refusal) {
  if (!snapshotStore.ShouldSnapshot(message.snapshotPolicy, message.planId)) return true;
  const std::string policy = message.snapshotPolicy.value_or("-");

  const SnapshotModeDecision decision = DecideSnapshotMode(ReadSnapshotFacts());
  // Only this mode is carried out; another decision leads to a refusal, not to a run without a
  // snapshot.
  if (decision.mode != "save_then_copy") {
    refusal = "snapshot failed, nothing ran (" + policy + ", mode " + decision.mode + "): " + SnapshotReasonText(decision);
    return false;
  }

  const ProjectFacts project = ReadProjectFacts();
  double saveMs = 0;
  // Taken before the save and handed to the store with the snapshot; Undo later gives a record's
  // undoMark to PlanUndo.
  const UndoMark mark = undoLedger.MarkOf(documentKey);
  // Called by the store right before it copies the project file.
  const SnapshotStore::SaveFunction save = [&saveMs](std::string& error) {
    bool opened = false;
    OpenSaveProgressWindow(opened, kSaveBeforeSnapshotTitle);
    const GSErrCode code = SaveProjectInPlace(saveMs);
    // Closed before the error code is looked at, so the window does not stay open after a failed
    // save.
    CloseSaveProgressWindow(opened);
    if (code != 0) {
      error = "the project could not be saved in place (error " + std::to_string(code) + ")";
      return false;
    }
    return true;
  };
  const SnapshotOutcome outcome = snapshotStore.Take(SnapshotSource{documentId, project.path}, decision.mode,
                                                     message.planId, message.commandId, mark, save);
  if (outcome.ok && outcome.record) {
    const SnapshotRecord& record = *outcome.record;
    snapshot = SnapshotRef{record.snapshotId, record.takeMs, record.bytes, record.mode};
    note = record.note;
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
  // Only a readable model is passed on; if this read fails too, the refusal still goes out.
  if (fresh.Read(freshError)) NoteOutsideEdit(documentKey, fresh);
  refusal = "snapshot failed, nothing ran (" + policy + "): " + outcome.message +
            (outcome.saved ? "; the project was saved in place first" : "");
  return false;
}

}  // namespace Korvane::CadV2::AcHost
