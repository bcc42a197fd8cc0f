/*
 * Runs modelling commands through the write host against a simulated ARCHICAD and compares the
 * receipt with what really happened to the model, the undo history, the revision, the JSON call
 * log and the host log. A test makes a StepBench, plants faults or settings in the simulator,
 * sends one signed command and reads the receipt. Checks made before the run end in "rejected"
 * with nothing run; trouble after it ends in "failed", where a rollback deletes what the step
 * created. Settings the engine must find at its start go into the bench's constructor; faults are
 * planted before Send.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

#include "Engine/StepExecutorClock.h"
#include "Foundation/GuidText.h"
#include "Foundation/ParseJson.h"
#include "Platform/Host/ShellCalls.h"
#include "StepBench.h"
#include "WriteHostFixture.h"

namespace Korvane::CadV2::Testing {
namespace {

using AcHost::Consent;

// Gives the commands array with one move by (1, 0, 0). The GUID goes into the JSON text as it is,
// without escaping, so it must be plain GUID text.
std::string MoveOf(const std::string& guid) {
  return R"([{"api":"tapir","name":"MoveElements","parameters":{"elementsWithMoveVectors":[)"
         R"({"elementId":{"guid":")" +
         guid + R"("},"moveVector":{"x":1,"y":0,"z":0}}]}}])";
}

// One delete of one element. The list has a single entry even where the wall takes its doors with
// it, which is what the tests about hosted elements rely on.
std::string DeleteOf(const std::string& guid) {
  return R"([{"api":"tapir","name":"DeleteElements","parameters":{"elements":[{"elementId":{"guid":")" + guid +
         R"("}}]}}])";
}



// The revision's sequence number ("r" + session + "-" + n).
long Sequence(const std::string& revision) { return std::stol(revision.substr(revision.find('-') + 1)); }

// Counts the log entries that mention the JSON entry point. The log also holds the calls made
// while the bench was set up, so callers compare a count taken before the step with one taken
// after it instead of expecting a fixed number.
std::size_t JsonCalls(HostSim::SimHost& sim) {
  std::vector<std::string> entries = sim.Log().Entries();
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
    return entry.find("executeJsonCommand") != std::string::npos;
  }));
}

// The plain success path: one command with two walls gives one undo step and one revision step,
// however many elements it makes. A read sent straight afterwards must report no change, so the
// write's difference is not counted a second time.
TEST(ModellingStep, TwoWallsCommitAsOneUndoStepAndMoveTheRevisionByOne) {
  StepBench bench;
  const std::size_t undoBefore = bench.Project().UndoHistory().size();
  const std::size_t wallsBefore = bench.ElementIds(HostElemType::Wall).size();
  const std::string revisionBefore = bench.Revision();
  // Taken after the revision and the element lists were read, so that the difference below belongs
  // to the step alone.
  const std::size_t callsBefore = JsonCalls(bench.Sim());

  JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  // Both walls travel in a single JSON call. An extra call during the step, for instance one per
  // wall, would break this count.
  EXPECT_EQ(JsonCalls(bench.Sim()), callsBefore + 1);
  EXPECT_EQ(Text(receipt, "message"), "committed as one native undo step (Tapir CreateWalls); created 2, modified 0, deleted 0");
  const JsonValue& changed = receipt.MemberOrNull("changed");
  EXPECT_EQ(changed.MemberOrNull("created").AsInt64(), 2);
  EXPECT_EQ(changed.MemberOrNull("modified").AsInt64(), 0);
  EXPECT_EQ(changed.MemberOrNull("deleted").AsInt64(), 0);
  const JsonValue& undo = receipt.MemberOrNull("undo");
  // The doubled backslash is C++ escaping; the label in the undo history holds one. The text after
  // the colon is the action's own label.
  EXPECT_EQ(undo.MemberOrNull("label").Text(), "KOR\\VANE: two walls");
  EXPECT_TRUE(undo.MemberOrNull("onTop").AsBool());
  // The unit id differs from run to run, so only its start is compared: rfind with position 0 can
  // match nowhere but at the beginning.
  EXPECT_EQ(undo.MemberOrNull("unitId").Text().rfind("ac-undo-", 0), 0u);
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  EXPECT_EQ(JsonOf(receipt, "screen"), R"({"verdict":"allowed","findings":[]})");
  EXPECT_EQ(bench.ElementIds(HostElemType::Wall).size(), wallsBefore + 2);
  EXPECT_EQ(bench.Project().UndoHistory().size(), undoBefore + 1);
  // Two new elements still move the sequence number by one, because the step is counted and not
  // its elements.
  EXPECT_EQ(Sequence(bench.Revision()), Sequence(revisionBefore) + 1);

  JsonValue next = bench.Send(bench.ArchicadCommand(R"([{"api":"tapir","name":"GetAllElements","parameters":{}}])"));
  EXPECT_EQ(Text(next, "status"), "succeeded") << next.ToString();
  EXPECT_EQ(Text(next, "message"), "ran 1 command(s); the model did not change");
  EXPECT_EQ(JsonOf(next, "documentChanged"), "false");
}

// When one item of a write fails, the items that did succeed are deleted again. Native undo is not
// used for this: the delete is a new undo step of its own, so the history grows although the model
// is back to what it was.
TEST(ModellingStep, AFailedItemIsRolledBackInOurOwnUndoStep) {
  StepBench bench;
  const std::size_t elementsBefore = bench.ElementIds().size();
  const std::string revisionBefore = bench.Revision();
  // Item numbers start at 0, so 1 is the second wall. The first wall is made before the failure,
  // which gives the rollback exactly one element to delete.
  bench.Sim().Tapir().Faults().FailItem("CreateWalls", 1, -2130313112, "the wall is too short");

  JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  const std::string& message = Text(receipt, "message");
  // Only the start is fixed here; the parts that follow are looked up separately, so the host's
  // own error text in the middle is not pinned down.
  EXPECT_EQ(message.rfind("CreateWalls: CreateWalls: 1 failure(s) although ARCHICAD reported no error; first: item 1: ", 0), 0u)
      << message;
  EXPECT_NE(message.find(" (partly applied)"), std::string::npos) << message;
  EXPECT_NE(message.find("; the 1 created element(s) were deleted again in our own undo step; the model is as before"),
            std::string::npos)
      << message;
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_EQ(bench.ElementIds().size(), elementsBefore);
  const std::vector<std::string> history = bench.Project().UndoHistory();
  ASSERT_FALSE(history.empty());
  // The rollback is on top of the history under its own label, the word "rollback" followed by the
  // action's label, so a user can tell it from the action.
  EXPECT_EQ(history.back(), "KOR\\VANE: rollback two walls");
  // A wall that was made and deleted again leaves the revision where it was, in line with
  // documentChanged being false.
  EXPECT_EQ(bench.Revision(), revisionBefore);
  const JsonValue& results = receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results");
  // A failed step still delivers its results. There is one entry per command and not per wall, so
  // two walls in one CreateWalls give one entry.
  ASSERT_EQ(results.Items().size(), 1u);
  EXPECT_FALSE(results.Items()[0].MemberOrNull("ok").AsBool());
}

// The rollback itself can be refused. The receipt must then count what is left in the model, and
// the revision must move, because the document now really differs from what the page knew.
TEST(ModellingStep, ARollbackTheHostRefusesSaysWhatIsLeft) {
  StepBench bench;
  const std::size_t elementsBefore = bench.ElementIds().size();
  const std::string revisionBefore = bench.Revision();
  bench.Sim().Tapir().Faults().FailItem("CreateWalls", 1, -2130313112, "the wall is too short");
  // Hits the rollback's delete, since the command itself creates walls and deletes nothing. As a
  // signed 32-bit number 0x81060068 is -2130313112, the code that the message below shows twice,
  // once for the undoable command and once for the delete.
  bench.Sim().Faults().Fail("deleteElements", static_cast<GSErrCode>(0x81060068u));
  // Must be made before the send: it counts the log lines written after its mark.
  AcHost::HostLogTail log;
  JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  const std::string& message = Text(receipt, "message");
  const std::string tail =
      "; deleting the 1 created element(s) failed (ARCHICAD refused the delete (undoable command -2130313112, delete "
      "-2130313112)); the model still differs from before (1 created, 0 modified, 0 deleted); check the model";
  // Compares the end of the message. The min keeps the start position at 0 when the message is
  // shorter than the expected tail; a plain subtraction would wrap around and substr would throw
  // instead of showing the mismatch.
  EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail) << message;
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  EXPECT_EQ(JsonOf(receipt, "undo"), "null") << "a failed step is no action of ours to undo";
  // The first wall is still there because its delete was refused; the second was never made.
  EXPECT_EQ(bench.ElementIds().size(), elementsBefore + 1);
  EXPECT_NE(bench.Revision(), revisionBefore) << "the wall that stayed moves the revision";
  EXPECT_EQ(log.Count("] modified [] deleted []; rolled=false unchanged=false"), 1u);
}

// Ties the log to the receipt through the command id: the rollback, the summary and the timing
// line must each appear exactly once. The summary repeats the receipt's message word for word, so
// a report from the log and one from the page can be matched.
TEST(ModellingStep, LogsTheRollbackTheSummaryAndTheTiming) {
  StepBench bench;
  bench.Sim().Tapir().Faults().FailItem("CreateWalls", 0, -2130313112, "too short");
  AcHost::HostLogTail log;
  JsonValue command = bench.ArchicadCommand(TwoWalls());
  // Read before sending, because the log lines are looked up by this id.
  const std::string id(command.MemberOrNull("commandId").Text());
  JsonValue receipt = bench.Send(command);
  ASSERT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  EXPECT_EQ(log.Count("v2 command " + id + " rollback: created ["), 1u);
  EXPECT_EQ(log.Count("] modified [] deleted []; rolled=true unchanged=true"), 1u);
  EXPECT_EQ(log.Count("v2 command " + id + " failed RUNTIME_ERROR in "), 1u);
  EXPECT_EQ(log.Count(" documentChanged=false: " + Text(receipt, "message")), 1u);
  EXPECT_EQ(log.Count("v2 timing archicad " + id + ": queued "), 1u);
  EXPECT_EQ(log.Count("; 2 model read(s)"), 1u);
}

// The budget is judged after the command has returned: both walls exist by then, and both are
// deleted again. The run is not cut short.
TEST(ModellingStep, OverTheTimeBudgetOnTheSimulatedClock) {
  StepBench bench;
  HostSim::TapirFaults& faults = bench.Sim().Tapir().Faults();
  // Lets the executor measure time on the simulator's clock. The 12000 ms planted below are then
  // over the 10000 ms budget without the test having to wait for them.
  SetStepExecutorClock([&faults] { return faults.Clock().NowMs(); });
  faults.TakeTime("CreateWalls", 12000);
  const std::size_t elementsBefore = bench.ElementIds().size();

  JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "TIME_BUDGET");
  EXPECT_EQ(Text(receipt, "message"),
            "the action ran over its time budget of 10000 ms (12000 ms); the 2 created element(s) were deleted again "
            "in our own undo step; the model is as before");
  EXPECT_EQ(bench.ElementIds().size(), elementsBefore);
}

// Without a planId the command is a card action and has no scope of its own, so any existing
// target is outside it. The refusal comes before the host is called, which the unchanged JSON call
// count and undo history show. The same rule holds for a move and for a delete.
TEST(ModellingStep, ACardActionMayNotTouchAnExistingElement) {
  StepBench bench;
  const std::string wall = bench.WallHosting(false);
  const std::size_t undoBefore = bench.Project().UndoHistory().size();
  const std::size_t callsBefore = JsonCalls(bench.Sim());

  JsonValue receipt = bench.Send(bench.ArchicadCommand(MoveOf(wall)));
  EXPECT_EQ(Text(receipt, "status"), "rejected") << receipt.ToString();
  // SCOPE comes with "rejected" here because the targets were known beforehand. When the breach
  // shows up only after the run, the same code comes with "failed".
  EXPECT_EQ(Text(receipt, "reasonCode"), "SCOPE");
  EXPECT_EQ(Text(receipt, "message"), "a card action may change only what it creates; it targets 1 existing element(s), "
                                      "first " + wall + "; nothing ran (outside the scope: " + wall + ")");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_EQ(bench.Project().UndoHistory().size(), undoBefore);
  EXPECT_EQ(JsonCalls(bench.Sim()), callsBefore);

  JsonValue deleting = bench.Send(bench.ArchicadCommand(DeleteOf(wall)));
  EXPECT_EQ(Text(deleting, "reasonCode"), "SCOPE");
  EXPECT_EQ(Text(deleting, "message"), "a card action may change only what it creates; it targets 1 existing "
                                       "element(s), first " + wall + "; nothing ran (outside the scope: " + wall + ")");
}

// A rollback can delete created elements but cannot take back a modification. The move creates
// nothing, so the stray change to the second wall stays, and the step ends as INTERNAL with a
// request to check the model instead of as a SCOPE breach that was rolled back.
TEST(ModellingStep, APlanStepThatChangesMoreThanItsScopeIsReported) {
  StepBench bench;
  // The two calls ask for opposite kinds of wall, so they cannot answer the same one; the stray
  // change needs a wall other than the one in scope.
  const std::vector<std::string> walls = {bench.WallHosting(false), bench.WallHosting(true)};
  API_Guid other;
  ASSERT_TRUE(ParseGuidText(walls[1], other));
  bench.Sim().Tapir().Faults().AlsoChange("MoveElements", other);

  JsonValue command = bench.ArchicadCommand(MoveOf(walls[0]), "move the wall");
  // The planId makes this a plan step, which may change existing elements that its scope names.
  // Without it the move would be refused as in the card action test above.
  command.Set("planId", JsonValue::MakeString("plan-1"));
  JsonValue scope = JsonValue::MakeObject();
  JsonValue ids = JsonValue::MakeArray();
  ids.Push(JsonValue::MakeString(walls[0]));
  scope.Set("ids", std::move(ids)).Set("categories", JsonValue::MakeArray()).Set("fromPlans", JsonValue::MakeArray());
  command.Set("scope", std::move(scope));

  JsonValue receipt = bench.Send(command);
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
  // The count of outside elements is 1, the second wall, while the remaining difference is 2
  // modified: the wall that was allowed to move and the one that was not.
  EXPECT_EQ(Text(receipt, "message"),
            "the step changed 1 element(s) outside its scope (" + walls[1] +
                ") and could not be rolled back: nothing was created; the model still differs from before (0 created, "
                "2 modified, 0 deleted); check the model");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  // The violation is filled in when the step was rolled back, as the next test shows. Here the
  // outside change is told in the message alone.
  EXPECT_EQ(JsonOf(receipt, "scopeViolation"), "null");
}

// The counterpart of the test above: after the rollback the model equals the one before the step,
// so the breach is reported as SCOPE with its list of ids and documentChanged is false.
TEST(ModellingStep, AChangeThatOnlySeemedOutsideTheScopeIsRolledBack) {
  StepBench bench;
  const std::string wall = bench.WallHosting(false);
  API_Guid guid;
  ASSERT_TRUE(ParseGuidText(wall, guid));
  HostSim::ProjectFaults& faults = bench.Sim().ProjectDomain().Faults();
  // One header read fails right after the run, so the wall reads as changed once.
  bench.Sim().Tapir().Faults().DuringNext("CreateWalls", [&faults, guid](HostSim::SimProject&) {
    // The last argument limits the failure to one header read. The read after the run sees the
    // wall as changed; the read after the rollback gets its header again and finds it as before.
    // With more failures the wall would still look changed after the rollback.
    faults.FailHeaderOf(guid, static_cast<GSErrCode>(0x81060001u), 1);
  });
  const std::size_t elementsBefore = bench.ElementIds().size();

  JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "SCOPE");
  EXPECT_EQ(Text(receipt, "message"), "rolled back: the step changed 1 element(s) outside its scope (" + wall +
                                          "); the 2 created element(s) were deleted again in our own undo step");
  EXPECT_EQ(JsonOf(receipt, "scopeViolation"), R"({"modified":[")" + wall + R"("],"deleted":[],"truncated":false})");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_EQ(bench.ElementIds().size(), elementsBefore);
}

// A plan step whose scope names the elements.
JsonValue PlanStep(StepBench& bench, const std::string& commands, const std::vector<std::string>& scopeIds) {
  JsonValue command = bench.ArchicadCommand(commands, "plan step");
  // Every step built here carries the same planId, so two of them sent to one bench belong to one
  // plan; the before_plan test depends on this. An empty scopeIds gives a step that names no
  // existing element but may still create new ones.
  command.Set("planId", JsonValue::MakeString("plan-1"));
  JsonValue ids = JsonValue::MakeArray();
  for (const std::string& id : scopeIds) ids.Push(JsonValue::MakeString(id));
  JsonValue scope = JsonValue::MakeObject();
  scope.Set("ids", std::move(ids)).Set("categories", JsonValue::MakeArray()).Set("fromPlans", JsonValue::MakeArray());
  command.Set("scope", std::move(scope));
  return command;
}

// Deleting a wall takes its doors and windows along. They are not in the scope, yet they count as
// part of the step because their owner is. With one hosted door the message says "deleted 2 (1
// removed with an allowed element)".
TEST(ModellingStep, ADoorDeletedWithItsAllowedWallIsPartOfTheStep) {
  StepBench bench;
  const std::string wall = bench.WallHosting(true);
  // Has to be read before the send: once the wall is gone its hosted elements can no longer be
  // asked for.
  const std::vector<std::string> hosted = bench.HostedBy(wall);
  JsonValue receipt = bench.Send(PlanStep(bench, DeleteOf(wall), {wall}));
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "message"), "committed as one native undo step (Tapir DeleteElements) (plan step, in scope); "
                                      "created 0, modified 0, deleted " + std::to_string(hosted.size() + 1) + " (" +
                                      std::to_string(hosted.size()) + " removed with an allowed element)");
  EXPECT_TRUE(bench.HostedBy(wall).empty());
  // The span looks into the receipt's own items, so the receipt must outlive it.
  const std::span<const JsonValue> deleted = receipt.MemberOrNull("changed").MemberOrNull("ids").MemberOrNull("deleted").Items();
  ASSERT_EQ(deleted.size(), hosted.size() + 1);
  for (const std::string& id : hosted) {
    EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(), [&id](const JsonValue& v) { return v.Text() == id; })) << id;
  }
  // Tapir answered the delete with the one result it publishes for the whole list.
  const JsonValue& result = receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results").ItemOrNull(0);
  EXPECT_EQ(result.MemberOrNull("response").ToString(), R"({"success":true})");
}

TEST(ModellingStep, ADeleteThatTakesMoreThanTheOwnerMapKnowsIsReportedWithItsIds) {
  StepBench bench;
  // A wall whose door carries a label: the label goes with the door, but only windows,
  // doors and skylights have their owners read, so the label counts as outside the scope.
  std::string wall;
  std::string label;
  for (const std::string& candidate : bench.ElementIds(HostElemType::Wall)) {
    for (const std::string& hosted : bench.HostedBy(candidate)) {
      std::vector<std::string> nested = bench.HostedBy(hosted);
      // The test on the empty wall keeps the first match; without it a later labelled door would
      // replace the wall and the label.
      if (!nested.empty() && wall.empty()) {
        wall = candidate;
        label = nested.front();
      }
    }
  }
  // Stops here when the sample project holds no such wall, since the delete would otherwise go out
  // with an empty GUID.
  ASSERT_FALSE(wall.empty()) << "the sample has no labelled door";
  JsonValue receipt = bench.Send(PlanStep(bench, DeleteOf(wall), {wall}));
  EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL") << receipt.ToString();
  const std::string& message = Text(receipt, "message");
  // The list in brackets names modified ids first and deleted ids after the semicolon. Nothing was
  // modified, so it opens with "; deleted". The door is not counted, as its owner is in scope; the
  // label alone makes the 1. A deletion cannot be undone by deleting created elements, hence no
  // rollback.
  EXPECT_EQ(message.rfind("the step changed 1 element(s) outside its scope (; deleted " + label +
                              ") and could not be rolled back: nothing was created; the model still differs",
                          0),
            0u)
      << message;
}

// Covers two levels of refusal that look alike from outside: Tapir answers with "success": false
// inside its own response, or the JSON API turns the call down with "succeeded": false before any
// add-on handles it. Both must end in RUNTIME_ERROR with the host's text passed on and the
// response kept unchanged in the results.
TEST(ModellingStep, ARefusedCommandFailsTheStepWithItsTextAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(HostSim::SimHost&)> prepare;
    std::function<std::string(const std::string& guid)> commands;
    API_ElemTypeID target;
    std::string message;
    std::string response;  // the results entry's, as compact JSON
  };
  const std::vector<Case> cases = {
      {"a delete refused with the one result Tapir answers for the whole list",
       [](HostSim::SimHost& sim) {
         sim.Tapir().Faults().FailItem("DeleteElements", 0, -2130313115, "The wall is reserved.");
       },
       DeleteOf, HostElemType::Wall,
       "DeleteElements: DeleteElements: Tapir reported an error (code -2130313115: The wall is reserved.); nothing was "
       "created; the model is as before",
       R"({"success":false,"error":{"code":-2130313115,"message":"The wall is reserved."}})"},
      {"a command the host does not know",
       [](HostSim::SimHost& sim) { sim.Tapir().SetUnpublishedCommands(HostSim::UnpublishedCommands::Unknown); },
       [](const std::string& guid) {
         return R"([{"api":"tapir","name":"ModifyTexts","parameters":{"textsWithDetails":[{"elementId":{"guid":")" +
                guid + R"("},"content":"Renamed"}]}}])";
       },
       HostElemType::Text,
       "ModifyTexts: ModifyTexts: the JSON API refused the command (code -2130313112: No add-on handles the command "
       "TapirCommand.ModifyTexts.); nothing was created; the model is as before",
       R"({"succeeded":false,"error":{"code":-2130313112,"message":)"
       R"("No add-on handles the command TapirCommand.ModifyTexts."}})"},
  };
  for (const Case& c : cases) {
    // A new bench for each case, because the planted fault or the unpublished-command setting
    // would otherwise reach into the next one.
    StepBench bench;
    c.prepare(bench.Sim());
    const std::string target = bench.ElementIds(c.target).front();
    // A full copy of the model and not just a count, so that a changed text or a moved wall would
    // be noticed too.
    const HostSim::SimModel before = bench.Project().Model();

    JsonValue receipt = bench.Send(PlanStep(bench, c.commands(target), {target}));
    EXPECT_EQ(Text(receipt, "status"), "failed") << c.what << ": " << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR") << c.what;
    EXPECT_EQ(Text(receipt, "message"), c.message) << c.what;
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false") << c.what;
    EXPECT_TRUE(bench.Project().Model() == before) << c.what;
    const JsonValue& result = receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results").ItemOrNull(0);
    EXPECT_EQ(JsonOf(result, "ok"), "false") << c.what;
    EXPECT_EQ(result.MemberOrNull("response").ToString(), c.response) << c.what;
  }
}

// What a step did is judged by comparing the model before and after, not by the kind of command. A
// read during which a wall changed is therefore committed with an undo step, and the message says
// that there was no write command. The wall is in the scope, otherwise the change would count as a
// breach.
TEST(ModellingStep, AReadThatChangedTheModelIsRecordedLikeAWrite) {
  StepBench bench;
  const std::string wall = bench.WallHosting(false);
  API_Guid guid;
  ASSERT_TRUE(ParseGuidText(wall, guid));
  bench.Sim().Tapir().Faults().AlsoChange("GetAllElements", guid);
  JsonValue receipt =
      bench.Send(PlanStep(bench, R"([{"api":"tapir","name":"GetAllElements","parameters":{}}])", {wall}));
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "message"),
            "committed as one native undo step (no write command) (plan step, in scope); created 0, modified 1, deleted 0");
  EXPECT_EQ(receipt.MemberOrNull("changed").MemberOrNull("modified").AsInt64(), 1);
}

// The opposite case: the host reports success but the target's modiStamp stays the same. The step
// must not be called a success on the host's word alone. Nothing was created, so there is nothing
// to delete and the document counts as unchanged.
TEST(ModellingStep, AWriteThatChangedNothingIsRolledBack) {
  StepBench bench;
  const std::string wall = bench.WallHosting(false);
  bench.Sim().Tapir().Faults().ReportWithoutChange("MoveElements");
  JsonValue receipt = bench.Send(PlanStep(bench, MoveOf(wall), {wall}));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "RUNTIME_ERROR");
  EXPECT_EQ(Text(receipt, "message"),
            "MoveElements: MoveElements: 1 failure(s) although ARCHICAD reported no error; first: " + wall +
                ": MoveElements reported no error but changed nothing (modiStamp unchanged) (" + wall +
                ": MoveElements reported no error but changed nothing (modiStamp unchanged)); nothing was created; "
                "the model is as before");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
}

// When the model cannot be read, the engine does not know what the step did. Before the rollback
// this means leaving everything in place, as it cannot tell what to delete; after the rollback it
// means saying that the remainder is unknown. Both report documentChanged as true, so the page
// does not go on with an outdated picture.
TEST(ModellingStep, UnreadableModelAfterTheRunOrTheRollback) {
  {
    StepBench bench;
    // The gate's read and the three hosted-element lists pass; both reads after the run fail.
    bench.Sim().Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u), 2, 4);
    // This count does not use up the planted failures: the message below still reports both
    // attempts, and the step runs as planned.
    const std::size_t elementsBefore = bench.ElementIds().size();
    JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
    EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
    EXPECT_EQ(Text(receipt, "message"),
              "the model could not be read after the step (ARCHICAD error -2130313215, 2 attempt(s)), so what the "
              "step changed is unknown and nothing was rolled back; check the model");
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
    // The commands did run, so their results are delivered even though their effect on the model
    // could not be read.
    EXPECT_EQ(receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results").Items().size(), 1u);
    EXPECT_EQ(bench.ElementIds().size(), elementsBefore + 2);  // nothing was rolled back
  }
  {
    StepBench bench;
    bench.Sim().Tapir().Faults().FailItem("CreateWalls", 1, -2130313112, "too short");
    // The read after the run passes; both reads after the rollback fail.
    bench.Sim().Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u), 2, 5);
    // One passing list more than in the block above, 1 + 3 + 1 = 5, moves the failure from the
    // read after the run to the read after the rollback. Two failures are needed in both blocks
    // because the read is tried twice.
    JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
    EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
    const std::string& message = Text(receipt, "message");
    EXPECT_EQ(message.rfind("CreateWalls: CreateWalls: 1 failure(s)", 0), 0u) << message;
    const std::string tail =
        "; the 1 created element(s) were deleted again in our own undo step; the rollback ran but the model could not "
        "be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so what is left of the step is unknown; "
        "check the model";
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail) << message;
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  }
}

// A target that is missing is found before the run and gives NOT_FOUND, not SCOPE, although a card
// action may not touch existing elements either.
TEST(ModellingStep, TargetsMustExist) {
  StepBench bench;
  // Well-formed GUID text that belongs to no element, so the refusal comes from the lookup in the
  // model and not from reading the text.
  const std::string missing = "00000000-0000-0000-0000-0000000000AB";
  JsonValue receipt = bench.Send(bench.ArchicadCommand(MoveOf(missing)));
  EXPECT_EQ(Text(receipt, "status"), "rejected");
  EXPECT_EQ(Text(receipt, "reasonCode"), "NOT_FOUND");
  EXPECT_EQ(Text(receipt, "message"), "1 targeted element(s) do not exist in the open project, first " + missing +
                                          "; nothing ran (missing: " + missing + ")");
  // The screen had already allowed the command when the targets were looked up, so its verdict
  // goes along with the refusal.
  EXPECT_EQ(JsonOf(receipt, "screen"), R"({"verdict":"allowed","findings":[]})");
}

// The screen judges the command list before anything is sent. The first case names a command that
// is not allowed; in the second the number of writes is the reason, because one action has to stay
// one undo step.
TEST(ModellingStep, ScreenRefusalsSendNothingToTheHost) {
  struct Case {
    const char* what;
    std::string commands;
    std::string reasonCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blocked", R"([{"api":"tapir","name":"SaveProject","parameters":{}}])", "BLOCKED_API",
       "1 command(s) are not on the Tapir 1.8.0 allow-list, first tapir SaveProject (blocked:files_and_process); "
       "nothing ran"},
      {"two writes",
       R"([{"api":"tapir","name":"CreateWalls","parameters":{"wallsData":[]}},)"
       R"({"api":"tapir","name":"CreateSlabs","parameters":{"slabsData":[]}}])",
       "UNSUPPORTED",
       "one ARCHICAD action carries one Tapir write command (its own undo step); this one has 2 (CreateWalls, "
       "CreateSlabs): split it into separate actions; nothing ran"},
  };
  // One bench serves both cases: a refused command changes nothing, so the next case starts from
  // the same state.
  StepBench bench;
  for (const Case& c : cases) {
    const std::size_t callsBefore = JsonCalls(bench.Sim());
    AcHost::HostLogTail log;
    JsonValue command = bench.ArchicadCommand(c.commands);
    const std::string id(command.MemberOrNull("commandId").Text());
    JsonValue receipt = bench.Send(command);
    EXPECT_EQ(log.Count("v2 command " + id + " screen " + c.reasonCode + ": " + c.message), 1u) << c.what;
    EXPECT_EQ(Text(receipt, "status"), "rejected") << c.what;
    EXPECT_EQ(Text(receipt, "reasonCode"), c.reasonCode) << c.what;
    EXPECT_EQ(Text(receipt, "message"), c.message) << c.what;
    EXPECT_EQ(JsonCalls(bench.Sim()), callsBefore) << c.what;
  }
  // The blocked command is sent once more to look at its findings, which name the rule and the
  // command that matched it.
  JsonValue blocked = bench.Send(bench.ArchicadCommand(cases[0].commands));
  EXPECT_EQ(JsonOf(blocked, "screen"),
            R"({"verdict":"blocked","findings":[{"rule":"blocked:files_and_process","match":"tapir SaveProject"}]})");
}

TEST(ModellingStep, TapirMissingOrOfAnotherVersion) {
  // A missing Tapir and a loaded one of another version get the same refusal; the version that was
  // found, or "none", is what tells them apart in the message.
  for (const auto& [version, named] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "none"}, {std::string("1.7.0"), "1.7.0"}}) {
    // The version is asked once and kept, so Tapir is set up before the engine's hello.
    StepBench bench([&asked = version](HostSim::SimHost& sim) { sim.Tapir().SetVersion(asked); });
    JsonValue receipt = bench.Send(bench.ArchicadCommand(TwoWalls()));
    EXPECT_EQ(Text(receipt, "status"), "rejected") << named;
    EXPECT_EQ(Text(receipt, "reasonCode"), "UNSUPPORTED") << named;
    EXPECT_EQ(Text(receipt, "message"), "Tapir 1.8.0 is not loaded (GetAddOnVersion: " + named + "); nothing ran");
  }
}

// A folder for a saved project, removed with everything in it at the end.
class ProjectFolder {
 public:
  // The process id keeps test runs that go on at the same time out of each other's folders. Two
  // folders of one name within a process share a path, so the loops below let one end before they
  // make the next.
  explicit ProjectFolder(const std::string& name)
      : folder_(std::filesystem::temp_directory_path() / ("korvane-step-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  // Uses the overload that reports through an error code, because an exception leaving a
  // destructor would end the whole test run.
  ~ProjectFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path operator/(const char* file) const { return folder_ / file; }

 private:
  std::filesystem::path folder_;
};

// The project is saved in place and then copied, so the copy holds the state before the action.
// The second half makes a step fail in a way that a rollback cannot mend and checks that the
// message points to the new snapshot.
TEST(ModellingStep, ASnapshotBeforeTheActionCopiesTheSavedProject) {
  Consent consent;
  ASSERT_TRUE(consent.Given());
  // Declared before the bench: locals go in reverse order, so the simulator is gone before the
  // folder with its project file is removed.
  const ProjectFolder folder("snapshot");
  const std::filesystem::path file = folder / "House.pln";
  // Saved while the simulator is being prepared, so that the project has a path by the time the
  // step asks for a snapshot. An ASSERT in a lambda leaves the lambda and not the test.
  StepBench bench([&file](HostSim::SimHost& sim) { ASSERT_EQ(sim.Project().SaveAs(file.string()), 0); });
  const std::size_t undoBefore = bench.Project().UndoHistory().size();

  JsonValue command = bench.ArchicadCommand(TwoWalls());
  command.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
  // Made after the setup, so the counts below cover this one command.
  AcHost::HostLogTail log;
  JsonValue receipt = bench.Send(command);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "message"), "committed as one native undo step (Tapir CreateWalls); created 2, modified 0, deleted 0");
  const JsonValue& snapshot = receipt.MemberOrNull("snapshot");
  const std::string id(snapshot.MemberOrNull("id").Text());
  ASSERT_FALSE(id.empty()) << receipt.ToString();
  EXPECT_EQ(snapshot.MemberOrNull("mode").Text(), "save_then_copy");

  const std::filesystem::path copy = SnapshotCopy(id);
  ASSERT_FALSE(copy.empty()) << "no copy named " << id;
  const std::string saved = FileBytes(file);  // the step's walls were not saved after the copy
  EXPECT_FALSE(saved.empty());
  // Equal bytes show that the copy was taken from the file as saved before the action; the two new
  // walls are in the open project only.
  EXPECT_EQ(FileBytes(copy), saved);
  EXPECT_EQ(snapshot.MemberOrNull("bytes").AsInt64(), static_cast<std::int64_t>(saved.size()));
  EXPECT_EQ(log.Count("v2 snapshot " + id + ": save_then_copy, "), 1u);
  EXPECT_EQ(log.Count("; 3 model read(s)"), 1u);  // the gate's, the one after the save, the one after the run
  // Saving and copying add nothing to the undo history; the one new entry is the action itself.
  EXPECT_EQ(bench.Project().UndoHistory().size(), undoBefore + 1);
  EXPECT_EQ(bench.Sim().ProjectDomain().Progress().titles.back(), "Zandrel is saving your project before its snapshot");

  // The failure texts name the snapshot as the way back.
  bench.Sim().Tapir().Faults().FailItem("CreateWalls", 0, -2130313112, "too short");
  const std::string wall = bench.WallHosting(false);
  API_Guid guid;
  ASSERT_TRUE(ParseGuidText(wall, guid));
  // The wall changes along with the failed item. Deleting the created elements cannot put that
  // back, so the model still differs after the rollback and the way back is the snapshot.
  bench.Sim().Tapir().Faults().AlsoChange("CreateWalls", guid);
  JsonValue failing = bench.ArchicadCommand(TwoWalls());
  failing.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
  JsonValue failed = bench.Send(failing);
  EXPECT_EQ(Text(failed, "status"), "failed") << failed.ToString();
  const std::string failedId(failed.MemberOrNull("snapshot").MemberOrNull("id").Text());
  ASSERT_FALSE(failedId.empty());
  const std::string& message = Text(failed, "message");
  EXPECT_NE(message.find("; restore snapshot " + failedId + " to return to before the action"), std::string::npos)
      << message;
}

// Both steps ask for before_plan under the same planId. The first one takes the snapshot for the
// whole plan; a second one would hold the work of the first step and no longer the state before
// the plan.
TEST(ModellingStep, BeforePlanSnapshotsOnlyThePlansFirstStep) {
  Consent consent;
  ASSERT_TRUE(consent.Given());
  const ProjectFolder folder("plan");
  const std::filesystem::path file = folder / "House.pln";
  StepBench bench([&file](HostSim::SimHost& sim) { ASSERT_EQ(sim.Project().SaveAs(file.string()), 0); });
  std::vector<std::string> snapshots;
  for (int step = 0; step < 2; ++step) {
    JsonValue command = PlanStep(bench, TwoWalls(), {});
    command.Set("snapshotPolicy", JsonValue::MakeString("before_plan"));
    JsonValue receipt = bench.Send(command);
    EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
    // A receipt without a snapshot gives an empty text here, which is what the second entry is
    // expected to be.
    snapshots.emplace_back(receipt.MemberOrNull("snapshot").MemberOrNull("id").Text());
  }
  EXPECT_FALSE(snapshots[0].empty());
  EXPECT_EQ(snapshots[1], "");
}

// A snapshot that was asked for and cannot be taken stops the action instead of letting it run
// without a way back. The cases are a project without a path, a missing consent and a save that
// the host refuses; each one has its own text telling the user what to do or what happened.
TEST(ModellingStep, SnapshotRefusals) {
  struct Case {
    const char* what;
    bool consent;
    bool saved;
    bool saveFails;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"never saved", true, false, false,
       "snapshot failed, nothing ran (before_action, mode needs_path): the project has never been saved: save it in "
       "ARCHICAD first (File > Save), or continue with undo only"},
      {"no consent", false, true, false,
       "snapshot failed, nothing ran (before_action, mode needs_save): \"Zandrel may save my model before a plan\" is "
       "off: save the project in ARCHICAD first, or continue with undo only"},
      {"the save fails", true, true, true,
       "snapshot failed, nothing ran (before_action): ARCHICAD could not save the project before the snapshot (the "
       "project could not be saved in place (error -2130313215)); your model was not saved"},
  };
  for (const Case& c : cases) {
    // Held in an optional so that the consent exists only in the cases that want it, and ends with
    // the iteration before the next case begins.
    std::optional<Consent> consent;
    if (c.consent) consent.emplace();
    const ProjectFolder folder("refusal");
    const std::filesystem::path file = folder / "House.pln";
    StepBench bench([&](HostSim::SimHost& sim) {
      if (c.saved) {
        ASSERT_EQ(sim.Project().SaveAs(file.string()), 0);
      }
    });
    if (c.saveFails) bench.Sim().Faults().Fail("saveProject", static_cast<GSErrCode>(0x81060001u));
    const std::size_t elementsBefore = bench.ElementIds().size();
    JsonValue command = bench.ArchicadCommand(TwoWalls());
    command.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
    JsonValue receipt = bench.Send(command);
    EXPECT_EQ(Text(receipt, "status"), "rejected") << c.what;
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL") << c.what;
    EXPECT_EQ(Text(receipt, "message"), c.message) << c.what;
    EXPECT_EQ(JsonOf(receipt, "snapshot"), "null") << c.what;
    // "Nothing ran" is checked on the model itself: no wall was added.
    EXPECT_EQ(bench.ElementIds().size(), elementsBefore) << c.what;
  }
}

// Consent is given and the project has been saved, so the edition is the one remaining reason to
// refuse. Education and demo mode share the reason "education_licence".
TEST(ModellingStep, NoSnapshotUnderAnEducationLicenceOrInDemoMode) {
  Consent consent;
  ASSERT_TRUE(consent.Given());
  for (const HostEditionFlags flags : {HostEditionFlags{0, 1, 0, {}}, HostEditionFlags{0, 0, 1, {}}}) {
    // Names the edition in any failure below, as both go through the same lines.
    SCOPED_TRACE(flags.education ? "education" : "demo");
    const ProjectFolder folder("edition");
    const std::filesystem::path file = folder / "House.pln";
    StepBench bench([&](HostSim::SimHost& sim) {
      ASSERT_EQ(sim.Project().SaveAs(file.string()), 0);
      sim.Shell().SetEditionFlags(flags);
    });
    // The page learns it from the hello, before it asks for a snapshot.
    ASSERT_FALSE(bench.Sent().empty());
    // No command has been sent yet, so the last text is the engine's answer to the hello. It has
    // to be read before the Send below.
    const JsonParseResult hello = ParseJson(bench.Sent().back(), 64, false);
    ASSERT_TRUE(hello.ok);
    const JsonValue& state = hello.value.MemberOrNull("payload").MemberOrNull("snapshotState");
    EXPECT_EQ(state.MemberOrNull("mode").Text(), "unavailable") << bench.Sent().back();
    EXPECT_EQ(state.MemberOrNull("reason").Text(), "education_licence");

    // Drops what the setup logged, so that a saveProject entry found later could only come from
    // the command.
    bench.Sim().Log().Clear();
    const std::size_t elementsBefore = bench.ElementIds().size();
    JsonValue command = bench.ArchicadCommand(TwoWalls());
    command.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
    JsonValue receipt = bench.Send(command);
    EXPECT_EQ(Text(receipt, "status"), "rejected");
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
    EXPECT_EQ(Text(receipt, "message"),
              "snapshot failed, nothing ran (before_action, mode unavailable): snapshots are not taken under an "
              "education licence or in demo mode: undo only");
    // Refusing is not enough: the host must not even have been asked to save.
    for (const std::string& call : bench.Sim().Log().Entries()) EXPECT_NE(call, "saveProject");
    EXPECT_EQ(bench.ElementIds().size(), elementsBefore);
  }
}

// Each read before the run can fail on its own, and each failure must stop the step before a JSON
// call goes out. The count of passing lists picks the read: 0 hits the gate's; 1 hits the owners
// or, with a snapshot, the new model read after the save; 2 then hits the owners.
TEST(ModellingStep, UnreadableModelOrHierarchyBeforeTheRunRefuses) {
  struct Case {
    const char* what;
    bool snapshot;
    int passingLists;  // element-list calls that pass before one fails
    std::string message;
  };
  const std::string unreadable =
      "the model could not be read before the step (ARCHICAD error -2130313215); nothing ran";
  const std::string hierarchy =
      "the model's element hierarchy could not be read before the step (ARCHICAD error -2130313215); nothing ran";
  const std::vector<Case> cases = {
      {"the gate's read", false, 0, unreadable},
      {"the owners", false, 1, hierarchy},
      {"the read after the snapshot", true, 1, unreadable},
      {"the owners after a snapshot", true, 2, hierarchy},
  };
  for (const Case& c : cases) {
    std::optional<Consent> consent;
    if (c.snapshot) consent.emplace();
    const ProjectFolder folder("before");
    const std::filesystem::path file = folder / "House.pln";
    StepBench bench([&](HostSim::SimHost& sim) {
      if (c.snapshot) {
        ASSERT_EQ(sim.Project().SaveAs(file.string()), 0);
      }
    });
    // Planted after the setup, so the lists read during the hello do not use up the passing calls.
    // A single failure is enough to refuse here, while the reads after a run are tried twice.
    bench.Sim().Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u), 1, c.passingLists);
    const std::size_t callsBefore = JsonCalls(bench.Sim());
    JsonValue command = bench.ArchicadCommand(TwoWalls());
    if (c.snapshot) command.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
    JsonValue receipt = bench.Send(command);
    EXPECT_EQ(Text(receipt, "status"), "rejected") << c.what << ": " << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL") << c.what;
    EXPECT_EQ(Text(receipt, "message"), c.message) << c.what;
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false") << c.what;
    // A snapshot once taken is named as the way back; nothing else travels with the refusal.
    EXPECT_EQ(receipt.MemberOrNull("snapshot").IsObject(), c.snapshot) << c.what;
    // Unlike the refusals for missing targets, this one carries no verdict of the screen.
    EXPECT_EQ(JsonOf(receipt, "screen"), "null") << c.what;
    EXPECT_EQ(JsonCalls(bench.Sim()), callsBefore) << c.what;
  }
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
