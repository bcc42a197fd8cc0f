// Planning an undo: which of our actions a target names, whether each is still exactly as we
// left it, and, newest first, the elements whose delete takes them all back. Main thread.

#include <algorithm>
#include <set>
#include <stdexcept>

#include "Foundation/ReasonCodes.h"
#include "Snapshots/UndoLedger.h"

namespace Korvane::CadV2 {
namespace {

// The snapshot a refusal offers instead, with what a restore to it would discard.
FallbackInfo MakeFallback(const UndoLedger& ledger, const std::string& reason,
                          const std::optional<std::string>& snapshotId, const UndoMark* mark) {
  FallbackInfo fallback;
  fallback.snapshotId = snapshotId;
  fallback.reason = reason;
  // Lost edits are worked out only when there is both a snapshot to return to and a mark saying
  // when it was taken.
  if (snapshotId && mark != nullptr) fallback.lostEdits = ledger.LostEditsSince(*mark);
  return fallback;
}

// The reason code serves as the plan's method and as the fallback's reason. No element ids are
// filled in, so a refusal names nothing to delete.
UndoPlan Refusal(const UndoLedger& ledger, const std::string& method, std::string message,
                 std::vector<std::string> commandIds, const std::optional<std::string>& snapshotId,
                 const UndoMark* mark) {
  UndoPlan plan;
  plan.method = method;
  plan.message = std::move(message);
  plan.commandIds = std::move(commandIds);
  plan.fallback = MakeFallback(ledger, method, snapshotId, mark);
  return plan;
}

// The first failing action's sentence, by its state.
std::string ReasonFor(const UndoLedger& ledger, const LedgerAction& action, const ActionCheck& check) {
  const std::string step = "'" + action.stepName + "'";
  if (check.state == "modified_or_deleted") {
    return step + " changed or deleted existing elements; ARCHICAD has no programmatic undo";
  }
  if (check.state == "hosts_foreign") {
    // The front element exists, because this state is set only when the foreign list is not empty.
    return step + " now hosts " + std::to_string(check.foreignHosted.size()) + " element(s) added after it, first " +
           check.foreignHosted.front();
  }
  // What remains is the "changed" state, explained from the most specific cause to the most
  // general.
  if (!check.changedOutside.empty()) {
    const std::string& first = check.changedOutside.front();
    const std::string count = std::to_string(check.changedOutside.size());
    // The check's list mixes elements found changed with those merely unverified. The first one
    // picks the wording, while the count covers the whole list.
    if (action.changedOutside.count(first) != 0) {
      return step + ": " + count + " element(s) " +
             "were changed outside our actions before a later action of ours wrote them" + ", first " + first;
    }
    return step + ": " + count + " element(s) " +
           "were written by a later action of ours without their stamps from before, so a change outside our "
           "actions cannot be ruled out" +
           ", first " + first;
  }
  if (!check.laterCommands.empty()) {
    // The list is oldest first, so the earliest later writer is named, by its step name or,
    // without a record, by its command id.
    const std::string& later = check.laterCommands.front();
    const LedgerAction* writer = ledger.FindAction(later);
    return step + ": " + std::to_string(check.changed.size()) +
           " element(s) were changed since by a later action of ours that this undo does not include ('" +
           (writer != nullptr ? writer->stepName : later) + "')";
  }
  return step + ": " + std::to_string(check.changed.size()) + " element(s) changed and " +
         std::to_string(check.gone.size()) + " gone since it ran";
}

}  // namespace

// Any doubt about one action refuses the whole undo. Nothing is marked here, so an action stays
// open to planning until MarkCompensated is called for it.
UndoPlan UndoLedger::PlanUndo(const std::string& key, const std::optional<std::string>& targetCommandId,
                              const std::optional<std::string>& targetPlanId,
                              const std::map<std::string, std::uint64_t>& model,
                              const std::map<std::string, std::string>& hosted,
                              const std::optional<std::string>& snapshotId, const UndoMark* mark) const {
  // Select the target's actions, oldest first.
  std::vector<const LedgerAction*> selected;
  // An unknown command id does not fall back to the plan id; it ends as not found.
  if (targetCommandId) {
    if (const LedgerAction* action = FindAction(*targetCommandId)) selected.push_back(action);
  } else if (targetPlanId) {
    const LedgerDocument* document = FindDocument(key);
    const std::string documentId = document != nullptr ? document->documentId : std::string();
    for (const std::string& id : actionOrder_) {
      const auto it = actions_.find(id);
      if (it == actions_.end()) throw std::out_of_range("invalid map<K, T> key");
      const LedgerAction& action = it->second;
      // Matches the document id rather than the key and ordinal, so actions from before a reopen
      // are selected too and lead to the refusal for another document instead of to "not found".
      if (action.planId && *action.planId == *targetPlanId && action.documentId == documentId) {
        selected.push_back(&action);
      }
    }
  }

  std::vector<const LedgerAction*> active;
  for (const LedgerAction* action : selected) {
    // Actions already undone drop out, so a plan of three with one compensated is planned for the
    // other two.
    if (!action->compensated) active.push_back(action);
  }
  std::reverse(active.begin(), active.end());
  UndoPlan plan;
  if (active.empty()) {
    plan.method = Reason::kNotFound;
    plan.message = selected.empty() ? "no action of ours with that target in this ARCHICAD session" : "already undone";
    return plan;
  }

  // Must be complete before the first check, or a later step of the same undo would count as a
  // foreign writer of an earlier step's elements.
  std::set<std::string> undoSet;
  std::vector<std::string> commandIds;
  for (const LedgerAction* action : active) {
    undoSet.insert(action->commandId);
    commandIds.push_back(action->commandId);
  }

  // Check newest first; only the first failing action names the reason.
  bool otherDocument = false;
  std::size_t goneCount = 0;
  std::string reason;
  for (const LedgerAction* action : active) {
    const ActionCheck check = ClassifyElements(action->commandId, model, hosted, undoSet);
    // Tested before allGone, which ClassifyElements also sets for another document; the other
    // order would count such an action as removed by hand.
    if (check.state == "other_document") {
      otherDocument = true;
    } else if (check.allGone) {
      // A fully gone action gives no reason of its own, since how to report it depends on how many
      // others are gone too.
      ++goneCount;
    } else if (!check.clean && reason.empty()) {
      reason = ReasonFor(*this, *action, check);
    }
  }

  if (otherDocument) {
    return Refusal(*this, Reason::kUndoLost,
                   "the project was closed, reopened or restored since the action ran; its elements cannot be undone "
                   "natively",
                   commandIds, snapshotId, mark);
  }
  if (goneCount == active.size()) {
    return Refusal(*this, Reason::kUndoLost,
                   "the action's elements are already gone (ARCHICAD's own Undo or a deletion removed them); nothing "
                   "was changed",
                   commandIds, snapshotId, mark);
  }
  // With 1 of 3 actions gone and the other two clean, the undo is still refused; a specific reason
  // found above is kept instead.
  if (goneCount > 0 && reason.empty()) {
    reason = std::to_string(goneCount) + " of " + std::to_string(active.size()) + " action(s) were already removed";
  }
  if (!reason.empty()) {
    return Refusal(*this, Reason::kNotOnTop, "native undo is no longer possible: " + reason, commandIds, snapshotId,
                   mark);
  }

  // Reached only when each active action is clean.
  plan.method = "compensate";
  plan.commandIds = commandIds;
  // Elements of newer actions come first, so something placed later in an older element is listed
  // before its host. Within one action they follow id order.
  for (const LedgerAction* action : active) {
    for (const auto& entry : action->elements) plan.elementIds.push_back(entry.first);
  }
  plan.message = "deletes the " + std::to_string(plan.elementIds.size()) + " element(s) of " +
                 std::to_string(active.size()) + " action(s), newest first";
  return plan;
}

}  // namespace Korvane::CadV2
