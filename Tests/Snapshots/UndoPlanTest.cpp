/*
 * Checks how UndoLedger plans an undo, by recording short histories of actions and comparing the
 * resulting plan. The helpers Create, DoorIn and Change build the recorded actions, each with the
 * stamps its elements had before or after it ran. In the table test each case gets its own ledger,
 * registers the document, records its history and then asks PlanUndo to judge the target against
 * the stamps the model holds now. The second test follows one deleted wall to see what the
 * fallback says about edits that restoring a snapshot would discard.
 */
#include "Snapshots/UndoLedger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Korvane::CadV2 {
namespace {

using Stamps = std::map<std::string, std::uint64_t>;

const std::string kKey = "1:archicad-doc";
// The ids ascend from wall to roof, so a Stamps map iterates in this order however it was filled.
// The first case lists slab, wall, door and still expects wall, door, slab.
const std::string kWall = "0A0A0A0A-0000-4000-8000-00000000000A";
const std::string kDoor = "0B0B0B0B-0000-4000-8000-00000000000B";
const std::string kSlab = "0C0C0C0C-0000-4000-8000-00000000000C";
const std::string kRoof = "0D0D0D0D-0000-4000-8000-00000000000D";
const std::string kOld = "0E0E0E0E-0000-4000-8000-00000000000E";  // an element that was there before us

// Builds an action that only creates elements. Without a planId it can be targeted by its command
// id alone.
CommittedAction Create(const std::string& commandId, Stamps created, std::optional<std::string> planId = {}) {
  CommittedAction action;
  action.commandId = commandId;
  action.planId = std::move(planId);
  action.stepName = "KOR\\VANE: step " + commandId;
  action.effect = "create";
  action.created = std::move(created);
  // Reads action.created, not the parameter, which has already been moved from.
  action.totalsAfter = SummarizeStamps(action.created);
  return action;
}

// Places the door in the wall: the wall's stamp moves, the door command names it as host.
CommittedAction DoorIn(const std::string& commandId, std::uint64_t wallBefore, std::uint64_t wallAfter,
                       std::optional<std::string> planId = {}) {
  // The door gets the same stamp as the changed wall: DoorIn("b", 1, 4) records the door at 4 and
  // the wall going from 1 to 4.
  CommittedAction action = Create(commandId, {{kDoor, wallAfter}}, std::move(planId));
  // Has to equal the stamp the earlier action left on the wall; a different value would read as a
  // change made outside our actions.
  action.modifiedBefore[kWall] = wallBefore;
  action.modifiedAfter[kWall] = wallAfter;
  // Naming the wall as host is what keeps this a plain create. A modified element that is not
  // named makes the plan refuse, as a later case shows.
  action.namedHostIds = {kWall};
  return action;
}

// Builds an action that modifies one element and creates none, so it cannot be undone by deleting.
CommittedAction Change(const std::string& commandId, const std::string& id, std::optional<std::uint64_t> before,
                       std::uint64_t after) {
  CommittedAction action;
  action.commandId = commandId;
  action.stepName = "KOR\\VANE: change";
  action.effect = "change";
  // An unknown earlier stamp leaves the entry out instead of storing 0, which would look like a
  // real stamp.
  if (before) action.modifiedBefore[id] = *before;
  action.modifiedAfter[id] = after;
  action.totalsAfter = {1, after};
  return action;
}

// With both ids empty nothing is selected; with both set the command id decides.
struct Target {
  std::optional<std::string> commandId;
  std::optional<std::string> planId;
};

TEST(UndoPlan, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(UndoLedger&)> prepare;
    Target target;
    // Stamps of the elements present when the undo is planned; a created element missing here
    // counts as gone.
    Stamps model;
    // Maps a hosted element's id to the id of its host.
    std::map<std::string, std::string> hosted;
    std::string method;
    std::string message;
    // Expected newest first. Refused plans list their actions too; only NOT_FOUND leaves this
    // empty.
    std::vector<std::string> commandIds;
    // Filled only for "compensate", since no other outcome deletes anything.
    std::vector<std::string> elementIds;
  };
  // A std::string rather than a literal, so that + can join the cases' texts to it.
  const std::string notOnTop = "native undo is no longer possible: ";
  const std::vector<Case> cases = {
      {"one clean create", [](UndoLedger& l) { l.RecordAction(kKey, Create("a", {{kSlab, 3}, {kWall, 1}, {kDoor, 2}})); },
       {"a", {}}, {{kWall, 1}, {kDoor, 2}, {kSlab, 3}, {kOld, 9}}, {},
       "compensate", "deletes the 3 element(s) of 1 action(s), newest first", {"a"}, {kWall, kDoor, kSlab}},
      {"all deleted in ARCHICAD", [](UndoLedger& l) { l.RecordAction(kKey, Create("a", {{kWall, 1}, {kDoor, 2}})); },
       {"a", {}}, {{kOld, 9}}, {}, "UNDO_LOST",
       "the action's elements are already gone (ARCHICAD's own Undo or a deletion removed them); nothing was changed",
       {"a"}, {}},
      {"undone before",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}));
         // The action stays known after this, so the answer is "already undone" and not that no
         // such action exists.
         l.MarkCompensated(kKey, {"a"}, {0, 0});
       },
       {"a", {}}, {}, {}, "NOT_FOUND", "already undone", {}, {}},
      {"unknown command", [](UndoLedger&) {}, {"a", {}}, {}, {}, "NOT_FOUND",
       "no action of ours with that target in this ARCHICAD session", {}, {}},
      {"no target", [](UndoLedger& l) { l.RecordAction(kKey, Create("a", {{kWall, 1}})); }, {}, {{kWall, 1}}, {},
       "NOT_FOUND", "no action of ours with that target in this ARCHICAD session", {}, {}},
      {"older plan action changed in ARCHICAD",
       [](UndoLedger& l) {
         // The wall was left at 1 and the model has 5, while the newer slab still matches. One
         // changed element blocks the whole plan.
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         l.RecordAction(kKey, Create("b", {{kSlab, 2}}, "p"));
       },
       {{}, "p"}, {{kWall, 5}, {kSlab, 2}}, {}, "NOT_ON_TOP",
       notOnTop + "'KOR\\VANE: step a': 1 element(s) changed and 0 gone since it ran", {"b", "a"}, {}},
      {"one of two plan actions all gone",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         // The slab is this action's only element and is missing from the model, so the action
         // counts as removed. With the wall still there the result is NOT_ON_TOP, not UNDO_LOST.
         l.RecordAction(kKey, Create("b", {{kSlab, 2}}, "p"));
       },
       {{}, "p"}, {{kWall, 1}}, {}, "NOT_ON_TOP", notOnTop + "1 of 2 action(s) were already removed", {"b", "a"}, {}},
      {"wall alone while our door is in it",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         // Our own action explains the wall's move from 1 to 4, but the target is "a" alone, so
         // deleting the wall would leave this action's door without its host.
         l.RecordAction(kKey, DoorIn("b", 1, 4, "p"));
       },
       {"a", {}}, {{kWall, 4}, {kDoor, 4}}, {{kDoor, kWall}}, "NOT_ON_TOP",
       notOnTop +
           "'KOR\\VANE: step a': 1 element(s) were changed since by a later action of ours that this undo does not "
           "include ('KOR\\VANE: step b')",
       {"a"}, {}},
      {"wall and door as one plan",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         // Same history as the case before, but the plan selects both actions. The wall's stamp 4
         // is then accounted for, and the door is listed ahead of its host.
         l.RecordAction(kKey, DoorIn("b", 1, 4, "p"));
       },
       {{}, "p"}, {{kWall, 4}, {kDoor, 4}}, {{kDoor, kWall}}, "compensate",
       "deletes the 2 element(s) of 2 action(s), newest first", {"b", "a"}, {kDoor, kWall}},
      {"the command id wins over the plan id",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         l.RecordAction(kKey, Create("b", {{kSlab, 2}}, "p"));
       },
       {"b", "p"}, {{kWall, 1}, {kSlab, 2}}, {}, "compensate", "deletes the 1 element(s) of 1 action(s), newest first",
       {"b"}, {kSlab}},
      {"recorded before the project was reopened",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}));
         // Registering the same key again does not revive the action: the wall's stamp still
         // matches at 1, yet the undo is lost.
         l.ForgetDocument(kKey);
         l.EnsureDocument(kKey, "archicad-doc");
       },
       {"a", {}}, {{kWall, 1}}, {}, "UNDO_LOST",
       "the project was closed, reopened or restored since the action ran; its elements cannot be undone natively",
       {"a"}, {}},
      {"a step that changed an existing element",
       [](UndoLedger& l) { l.RecordAction(kKey, Change("a", kOld, 9, 10)); }, {"a", {}}, {{kOld, 10}}, {},
       "NOT_ON_TOP",
       notOnTop + "'KOR\\VANE: change' changed or deleted existing elements; ARCHICAD has no programmatic undo", {"a"},
       {}},
      {"a create that also modified an element not its host",
       [](UndoLedger& l) {
         CommittedAction action = Create("a", {{kWall, 1}});
         // namedHostIds stays empty, so this change to kOld is not taken as the side effect of
         // hosting.
         action.modifiedBefore[kOld] = 9;
         action.modifiedAfter[kOld] = 10;
         l.RecordAction(kKey, action);
       },
       {"a", {}}, {{kWall, 1}, {kOld, 10}}, {}, "NOT_ON_TOP",
       notOnTop + "'KOR\\VANE: step a' changed or deleted existing elements; ARCHICAD has no programmatic undo", {"a"},
       {}},
      {"a door placed in our wall by someone else",
       [](UndoLedger& l) { l.RecordAction(kKey, Create("a", {{kWall, 1}})); }, {"a", {}},
       {{kWall, 1}, {kDoor, 7}}, {{"{0b0b0b0b-0000-4000-8000-00000000000b}", kWall}}, "NOT_ON_TOP",
       notOnTop + "'KOR\\VANE: step a' now hosts 1 element(s) added after it, first " + kDoor, {"a"}, {}},
      {"changed outside before our next write",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}));
         // The wall was left at 1 but this action found it at 3, so something else wrote it in
         // between. The model's 4 matches this action's result, so only the earlier stamp reveals
         // the gap.
         l.RecordAction(kKey, Change("b", kWall, 3, 4));
       },
       {"a", {}}, {{kWall, 4}}, {}, "NOT_ON_TOP",
       notOnTop +
           "'KOR\\VANE: step a': 1 element(s) were changed outside our actions before a later action of ours wrote "
           "them, first " + kWall,
       {"a"}, {}},
      {"written by us without a stamp from before",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}));
         l.RecordAction(kKey, Change("b", kWall, std::nullopt, 4));
       },
       {"a", {}}, {{kWall, 4}}, {}, "NOT_ON_TOP",
       notOnTop +
           "'KOR\\VANE: step a': 1 element(s) were written by a later action of ours without their stamps from "
           "before, so a change outside our actions cannot be ruled out, first " + kWall,
       {"a"}, {}},
      {"the first failing action, newest first, names the reason",
       [](UndoLedger& l) {
         l.RecordAction(kKey, Create("a", {{kWall, 1}}, "p"));
         // The roof is gone but the slab remains, so this is reported as 1 gone, not as a removed
         // action. The wall of "a" fails too (5 instead of 1), but "b" is newer and is named.
         l.RecordAction(kKey, Create("b", {{kSlab, 2}, {kRoof, 3}}, "p"));
       },
       {{}, "p"}, {{kWall, 5}, {kSlab, 2}}, {}, "NOT_ON_TOP",
       notOnTop + "'KOR\\VANE: step b': 0 element(s) changed and 1 gone since it ran", {"b", "a"}, {}},
      {"a plan's actions of another document id are not selected",
       [](UndoLedger& l) {
         l.EnsureDocument("1:other", "other");
         // Shares plan id "p" with the action below. Its wall is in the model with a matching
         // stamp and must still be left alone.
         l.RecordAction("1:other", Create("a", {{kWall, 1}}, "p"));
         l.RecordAction(kKey, Create("b", {{kSlab, 2}}, "p"));
       },
       {{}, "p"}, {{kWall, 1}, {kSlab, 2}}, {}, "compensate", "deletes the 1 element(s) of 1 action(s), newest first",
       {"b"}, {kSlab}},
  };
  for (const Case& c : cases) {
    // A new ledger for each case lets the cases reuse the ids "a" and "b", and the fixed string
    // keeps runs repeatable.
    UndoLedger ledger([] { return std::string("00000001"); });
    ledger.EnsureDocument(kKey, "archicad-doc");
    c.prepare(ledger);
    // Taken after prepare, which records actions itself, so that a later difference could only
    // come from PlanUndo.
    const std::int64_t sequence = ledger.ChangeSequence();
    const UndoPlan plan =
        ledger.PlanUndo(kKey, c.target.commandId, c.target.planId, c.model, c.hosted, "snap-1", nullptr);
    EXPECT_EQ(plan.method, c.method) << c.what;
    EXPECT_EQ(plan.message, c.message) << c.what;
    EXPECT_EQ(plan.commandIds, c.commandIds) << c.what;
    EXPECT_EQ(plan.elementIds, c.elementIds) << c.what;
    const bool offersRestore = c.method == "UNDO_LOST" || c.method == "NOT_ON_TOP";
    // Must stop the test on a mismatch, because the checks below dereference the fallback. That
    // also skips the remaining cases.
    ASSERT_EQ(plan.fallback.has_value(), offersRestore) << c.what;
    if (offersRestore) {
      EXPECT_EQ(plan.fallback->reason, c.method) << c.what;
      EXPECT_EQ(plan.fallback->snapshotId, "snap-1") << c.what;
      EXPECT_FALSE(plan.fallback->lostEdits.has_value()) << c.what;  // no mark was given
    }
    // Planning changes nothing.
    EXPECT_EQ(ledger.ChangeSequence(), sequence) << c.what;
    if (c.method == "compensate") {
      for (const std::string& id : plan.commandIds) EXPECT_FALSE(ledger.FindAction(id)->compensated) << c.what;
    }
  }
}

TEST(UndoPlan, TheFallbackTellsWhatARestoreWouldDiscardOnlyWithASnapshotAndItsMark) {
  UndoLedger ledger([] { return std::string("00000001"); });
  ledger.EnsureDocument(kKey, "archicad-doc");
  // Noted before the mark is taken, so it must not be counted among the lost edits.
  ledger.NoteHostEditByStamps(kKey, {1, 1}, "edit");
  // Stands for the moment of the snapshot. Of what follows, only the host edit is expected in the
  // count, not our own recorded action.
  const UndoMark mark = ledger.MarkOf(kKey);
  ledger.RecordAction(kKey, Create("a", {{kWall, 1}}));
  ledger.NoteHostEditByStamps(kKey, {0, 0}, "edit");  // the wall deleted in ARCHICAD

  // The empty model means the wall is gone, which gives UNDO_LOST and with it a fallback.
  const UndoPlan withBoth = ledger.PlanUndo(kKey, "a", std::nullopt, {}, {}, "snap-1", &mark);
  ASSERT_EQ(withBoth.method, "UNDO_LOST");
  // Checks both optionals before the lines below dereference them.
  ASSERT_TRUE(withBoth.fallback && withBoth.fallback->lostEdits);
  EXPECT_EQ(withBoth.fallback->snapshotId, "snap-1");
  EXPECT_EQ(withBoth.fallback->lostEdits->count, 1);
  EXPECT_EQ(withBoth.fallback->lostEdits->labels, std::vector<std::string>{"edit"});
  EXPECT_FALSE(withBoth.fallback->lostEdits->exact);

  // A snapshot that failed verification is not offered: no id, so no lost edits either.
  const UndoPlan withoutSnapshot = ledger.PlanUndo(kKey, "a", std::nullopt, {}, {}, std::nullopt, &mark);
  ASSERT_TRUE(withoutSnapshot.fallback);
  EXPECT_EQ(withoutSnapshot.fallback->reason, "UNDO_LOST");
  EXPECT_FALSE(withoutSnapshot.fallback->snapshotId.has_value());
  EXPECT_FALSE(withoutSnapshot.fallback->lostEdits.has_value());
}

}  // namespace
}  // namespace Korvane::CadV2
