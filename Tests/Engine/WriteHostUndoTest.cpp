/*
 * Undo commands are sent through a StepBench to the write host on a simulated ARCHICAD project,
 * and their receipts are compared with the model, undo history, revision and log. An undo here is
 * a delete of the elements a step created, so it adds an undo step of its own instead of taking
 * the old one back. It is refused when the target is not a committed action or when later changes
 * make the delete unsafe. After an edit by hand a test calls NoteChanged and then Hello, so that
 * the next command names the current revision.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "Foundation/GuidText.h"
#include "StepBench.h"
#include "WriteHostFixture.h"
#include "Tests/Support/ProcessTestFolder.h"

namespace Korvane::CadV2::Testing {
namespace {

using AcHost::Consent;

// As an unsigned number this is 2164654081; less 4294967296 it becomes the negative value that the
// expected messages quote.
constexpr GSErrCode kFailure = static_cast<GSErrCode>(0x81060001u);  // -2130313215

// Reads the number behind the first '-', so "x-12" gives 12. Without a '-' find returns npos, npos
// + 1 wraps to 0 and the whole text is parsed; stol throws if it does not start with a number.
long Sequence(const std::string& revision) { return std::stol(revision.substr(revision.find('-') + 1)); }

// An undo command; the target is {"commandId": ...} or {"planId": ...}.
JsonValue UndoCommand(const std::string& targetKey, const std::string& target) {
  // The counter is shared by all tests in the process, so every undo has an id of its own, the
  // first built from 7001. A repeated undo is then judged by its target and not taken for a
  // command already seen.
  static int counter = 7000;
  JsonValue targetObject = JsonValue::MakeObject();
  targetObject.Set(targetKey, JsonValue::MakeString(target));
  JsonValue command = JsonValue::MakeObject();
  // The planId here would be the undo command's own and stays without a value; a plan to be undone
  // is named in the target object.
  command.Set("commandId", JsonValue::MakeString(CommandIdFor(++counter)))
      .Set("planId", JsonValue())
      .Set("stepId", JsonValue())
      .Set("kind", JsonValue::MakeString("undo"))
      .Set("target", std::move(targetObject))
      .Set("summary", JsonValue::MakeString("undo"));
  return command;
}

// Runs a step that creates two walls; answers its command id, and the walls' ids through `walls`.
std::string CreateTwoWalls(StepBench& bench, std::vector<std::string>* walls = nullptr,
                           const std::function<void(JsonValue&)>& adjust = {}) {
  // The new walls are found by difference, since the project may hold walls already: ids present
  // after the step but not in this list are the ones it created.
  const std::vector<std::string> before = bench.ElementIds(HostElemType::Wall);
  JsonValue command = bench.ArchicadCommand(TwoWalls());
  // The adjustment comes last before sending, so it can add to or replace anything in the finished
  // command.
  if (adjust) adjust(command);
  JsonValue receipt = bench.Send(command);
  // This does not stop the helper: after a failed step the test is marked as failed but still gets
  // the command id back.
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  if (walls != nullptr) {
    walls->clear();
    for (const std::string& id : bench.ElementIds(HostElemType::Wall)) {
      if (std::find(before.begin(), before.end(), id) == before.end()) walls->push_back(id);
    }
  }
  return std::string(command.MemberOrNull("commandId").Text());
}

API_Guid GuidOf(const std::string& text) {
  API_Guid guid;
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_TRUE(ParseGuidText(text, guid)) << text;
  return guid;
}

TEST(WriteHostUndo, AnUndoDeletesTheStepsWallsInItsOwnNamedUndoStep) {
  StepBench bench;
  const std::size_t wallsBefore = bench.ElementIds(HostElemType::Wall).size();
  const std::size_t historyBefore = bench.Project().UndoHistory().size();
  const std::string step = CreateTwoWalls(bench);
  // Taken after the step and before the undo, so the increase by exactly 1 below belongs to the
  // undo alone.
  const std::string revision = bench.Revision();
  AcHost::HostLogTail log;

  JsonValue undo = UndoCommand("commandId", step);
  const std::string undoId(undo.MemberOrNull("commandId").Text());
  JsonValue receipt = bench.Send(undo);
  EXPECT_EQ(Text(receipt, "kind"), "undo");
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  // The name is made from the summary of the step undone: "two walls" becomes "undo two walls",
  // not the summary of the undo command.
  EXPECT_EQ(Text(receipt, "message"),
            "undid 1 action(s) by deleting the 2 element(s) they created, in one undo step \"KOR\\VANE: undo two "
            "walls\"");
  EXPECT_EQ(JsonOf(receipt, "undone"), "[\"" + step + "\"]");
  EXPECT_EQ(receipt.MemberOrNull("changed").MemberOrNull("deleted").AsInt64(), 2);
  EXPECT_EQ(receipt.MemberOrNull("changed").MemberOrNull("created").AsInt64(), 0);
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  EXPECT_EQ(JsonOf(receipt, "fallback"), "null");
  EXPECT_EQ(bench.ElementIds(HostElemType::Wall).size(), wallsBefore);
  const std::vector<std::string> history = bench.Project().UndoHistory();
  // Both entries count, because the undo leaves the step's own entry in the history. The size is
  // asserted before back() is used.
  ASSERT_EQ(history.size(), historyBefore + 2);  // the step's own, then the undo's
  EXPECT_EQ(history.back(), "KOR\\VANE: undo two walls");
  EXPECT_EQ(Sequence(bench.Revision()), Sequence(revision) + 1);
  // The text stops at "deleting [" because the element ids after it differ from run to run.
  EXPECT_EQ(log.Count("v2 undo " + undoId + " succeeded  (unreadable headers before/after 0/0, hierarchy skipped 0): [" +
                      step + "] deleting ["),
            1u);
  EXPECT_EQ(log.Count("v2 timing undo " + undoId + ": queued "), 1u);

  // The same target again.
  JsonValue again = bench.Send(UndoCommand("commandId", step));
  // This undo has a new command id, so it is refused for the state of its target. The history
  // below stays at two added entries, which shows that nothing more was deleted.
  EXPECT_EQ(Text(again, "status"), "rejected");
  EXPECT_EQ(Text(again, "reasonCode"), "NOT_FOUND");
  EXPECT_EQ(Text(again, "message"), "already undone");
  EXPECT_EQ(JsonOf(again, "fallback"), "null");
  EXPECT_EQ(bench.Project().UndoHistory().size(), historyBefore + 2);
}

TEST(WriteHostUndo, APlanIsUndoneNewestFirstInOneStep) {
  StepBench bench;
  const std::size_t wallsBefore = bench.ElementIds(HostElemType::Wall).size();
  std::vector<std::string> steps;
  for (int i = 0; i < 3; ++i) {
    // All three steps carry the same planId, which is what the undo's target picks them by. Their
    // scope is present but empty.
    steps.push_back(CreateTwoWalls(bench, nullptr, [](JsonValue& command) {
      command.Set("planId", JsonValue::MakeString("plan-7"));
      JsonValue scope = JsonValue::MakeObject();
      scope.Set("ids", JsonValue::MakeArray())
          .Set("categories", JsonValue::MakeArray())
          .Set("fromPlans", JsonValue::MakeArray());
      command.Set("scope", std::move(scope));
    }));
  }
  JsonValue receipt = bench.Send(UndoCommand("planId", "plan-7"));
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  // Three steps of two walls each make the 6 elements, deleted together under one name that counts
  // the actions instead of quoting a summary.
  EXPECT_EQ(Text(receipt, "message"),
            "undid 3 action(s) by deleting the 6 element(s) they created, in one undo step \"KOR\\VANE: undo plan (3 "
            "actions)\"");
  // steps[2] was created last and comes first: the receipt lists the actions in reverse order of
  // creation.
  EXPECT_EQ(JsonOf(receipt, "undone"), "[\"" + steps[2] + "\",\"" + steps[1] + "\",\"" + steps[0] + "\"]");
  EXPECT_EQ(receipt.MemberOrNull("changed").MemberOrNull("deleted").AsInt64(), 6);
  EXPECT_EQ(bench.ElementIds(HostElemType::Wall).size(), wallsBefore);
  EXPECT_EQ(bench.Project().UndoHistory().back(), "KOR\\VANE: undo plan (3 actions)");
}

// Refusals when the target is not ours or later edits make the delete unsafe: nothing is deleted.
TEST(WriteHostUndo, RefusalsLeaveTheModelAsItWas) {
  // One refusal each: arrange brings about the situation and returns the id to undo, and message
  // builds the expected text from that id and the step's walls.
  struct Case {
    const char* what;
    // Changes the project after the step (the page then says hello again) and names the target.
    std::function<std::string(StepBench&, const std::string& step, const std::vector<std::string>& walls)> arrange;
    std::string reasonCode;
    // Only the beginning of the message is given where the rest depends on the run, such as the id
    // of an added element.
    std::function<std::string(const std::string& target, const std::vector<std::string>& walls)> message;
    // True for UNDO_LOST and NOT_ON_TOP, where the action is known but can no longer be undone.
    // NOT_FOUND and INTERNAL offer no fallback.
    bool fallback;
  };
  const std::vector<Case> cases = {
      {"a rejected command",
       [](StepBench& bench, const std::string&, const std::vector<std::string>&) {
         // The id belongs to a command that was received but never ran, so there is no committed
         // action behind it.
         JsonValue blocked = bench.ArchicadCommand(R"([{"api":"tapir","name":"SaveProject","parameters":{}}])");
         EXPECT_EQ(Text(bench.Send(blocked), "status"), "rejected");
         return std::string(blocked.MemberOrNull("commandId").Text());
       },
       "NOT_FOUND",
       [](const std::string& target, const std::vector<std::string>&) {
         return "no committed ARCHICAD action " + target + " in this session";
       },
       false},
      {"a query",
       [](StepBench& bench, const std::string&, const std::vector<std::string>&) {
         // A query succeeds and has a receipt, yet it counts as no action, so it gets the same
         // answer as the rejected command.
         JsonValue query = bench.QueryCommand(R"([{"api":"tapir","name":"GetAllElements","parameters":{}}])");
         EXPECT_EQ(Text(bench.Send(query), "status"), "succeeded");
         return std::string(query.MemberOrNull("commandId").Text());
       },
       "NOT_FOUND",
       [](const std::string& target, const std::vector<std::string>&) {
         return "no committed ARCHICAD action " + target + " in this session";
       },
       false},
      {"a step that changed nothing",
       [](StepBench& bench, const std::string&, const std::vector<std::string>&) {
         // Sent as an action, unlike the query above, but it only reads. With nothing created
         // there is nothing to undo, and the message differs from the one for an uncommitted
         // command.
         JsonValue read = bench.ArchicadCommand(R"([{"api":"tapir","name":"GetAllElements","parameters":{}}])");
         EXPECT_EQ(Text(bench.Send(read), "status"), "succeeded");
         return std::string(read.MemberOrNull("commandId").Text());
       },
       "NOT_FOUND",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string("no action of ours with that target in this ARCHICAD session");
       },
       false},
      {"both walls deleted by hand",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>& walls) {
         // The walls are removed from the model directly, so the engine learns of it only through
         // NoteChanged and its next read. Without Hello the undo would still name the revision
         // from before the edit.
         bench.Project().Model().Delete({GuidOf(walls[0]), GuidOf(walls[1])});
         bench.Project().NoteChanged();
         bench.Hello();
         return step;
       },
       "UNDO_LOST",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string(
             "the action's elements are already gone (ARCHICAD's own Undo or a deletion removed them); nothing was "
             "changed");
       },
       true},
      {"one wall moved by hand",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>& walls) {
         // One of the two walls is enough: the undo is refused as a whole and does not delete the
         // untouched wall alone.
         EXPECT_TRUE(bench.Project().Model().Touch(GuidOf(walls[1])));
         bench.Project().NoteChanged();
         bench.Hello();
         return step;
       },
       "NOT_ON_TOP",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string(
             "native undo is no longer possible: 'KOR\\VANE: two walls': 1 element(s) changed and 0 gone since it ran");
       },
       true},
      {"a door placed by hand in one of the walls",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>& walls) {
         // The door is not one of the step's elements, but its owner is, and deleting a wall takes
         // what it hosts with it. Work added after the step would be lost without a word.
         HostSim::SimElement door;
         door.type = HostElemType::Door;
         door.owner = GuidOf(walls[0]);
         bench.Project().Model().Add(door);
         bench.Project().NoteChanged();
         bench.Hello();
         return step;
       },
       "NOT_ON_TOP",
       [](const std::string&, const std::vector<std::string>&) {
         // The text ends before the id of the first added element, which this case does not know.
         return std::string("native undo is no longer possible: 'KOR\\VANE: two walls' now hosts 1 element(s) added "
                            "after it, first ");
       },
       true},
      {"one unreadable hosted element elsewhere",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>&) {
         // The wall chosen is not one of the step's. While a hosted element cannot be read its
         // owner is unknown, so it might sit in a wall about to be deleted, and the undo is
         // refused. kAlways keeps the fault in place through the hello and the reads after it.
         const std::string wall = bench.WallHosting(true);
         bench.Sim().ProjectDomain().Faults().FailHeaderOf(GuidOf(bench.HostedBy(wall).front()), kFailure,
                                                          HostSim::ProjectFaults::kAlways);
         bench.Hello();
         return step;
       },
       "INTERNAL",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string(
             "1 hosted element(s) could not be read, so the model's element hierarchy is incomplete and an element "
             "added to one of the action's elements could be deleted with it; nothing was undone");
       },
       false},
      {"the model unreadable",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>&) {
         // The fault hits the next element list, which is the gate's own read. No Hello is sent
         // after it, since the hello's read could use the fault up.
         bench.Sim().Faults().Fail("getElementList", kFailure);
         return step;
       },
       "INTERNAL",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string("the model could not be read; nothing was undone (ARCHICAD error -2130313215)");
       },
       false},
      {"the hierarchy unreadable",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>&) {
         // The last two arguments are how often to fail and how many calls to let pass first. With
         // 1 and 1 the gate's read succeeds and the first list of the hierarchy fails, hence a
         // message different from the case above.
         bench.Sim().Faults().Fail("getElementList", kFailure, 1, 1);
         return step;
       },
       "INTERNAL",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string(
             "the model's element hierarchy could not be read; nothing was undone (ARCHICAD error -2130313215)");
       },
       false},
      {"the host refuses the delete",
       [](StepBench& bench, const std::string& step, const std::vector<std::string>&) {
         // The delete's error also ends the undoable command around it, so the message shows the
         // same number twice.
         bench.Sim().Faults().Fail("deleteElements", kFailure);
         return step;
       },
       "INTERNAL",
       [](const std::string&, const std::vector<std::string>&) {
         return std::string("nothing was undone: ARCHICAD refused the delete (undoable command -2130313215, delete "
                            "-2130313215)");
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case has a bench of its own, so edits and faults left by one cannot reach the next.
    StepBench bench;
    std::vector<std::string> walls;
    const std::string step = CreateTwoWalls(bench, &walls);
    // The arrange functions index walls[0] and walls[1] unchecked, so a step that did not create
    // both must end the test here.
    ASSERT_EQ(walls.size(), 2u) << c.what;
    const std::string target = c.arrange(bench, step, walls);
    // Recorded after arrange, so edits made by hand belong to the state that the refusal has to
    // preserve.
    const std::vector<std::string> elementsBefore = bench.ElementIds();
    const std::size_t historyBefore = bench.Project().UndoHistory().size();

    JsonValue receipt = bench.Send(UndoCommand("commandId", target));
    EXPECT_EQ(Text(receipt, "kind"), "undo") << c.what;
    EXPECT_EQ(Text(receipt, "status"), "rejected") << c.what << ": " << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), c.reasonCode) << c.what;
    const std::string expected = c.message(target, walls);
    // Compares only as many characters as are expected. A message that is too short still fails,
    // because substr then returns less than the expected text.
    EXPECT_EQ(Text(receipt, "message").substr(0, expected.size()), expected) << c.what;
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false") << c.what;
    EXPECT_EQ(JsonOf(receipt, "undone"), "null") << c.what;
    // No snapshot was taken, so the fallback names none and tells no lost edits.
    const std::string fallback =
        c.fallback ? R"({"snapshotId":null,"reason":")" + c.reasonCode + R"(","lostEdits":null})" : "null";
    // The comparison is made on the JSON text, so the order of the members matters as well as
    // their values.
    EXPECT_EQ(JsonOf(receipt, "fallback"), fallback) << c.what;
    EXPECT_EQ(bench.ElementIds(), elementsBefore) << c.what;
    EXPECT_EQ(bench.Project().UndoHistory().size(), historyBefore) << c.what;
  }
}

TEST(WriteHostUndo, AFailedDeleteLeavesTheActionToUndoLater) {
  StepBench bench;
  const std::size_t wallsBefore = bench.ElementIds(HostElemType::Wall).size();
  const std::string step = CreateTwoWalls(bench);
  // Without counts the fault strikes once: the first undo is refused and the second goes through.
  // The refused one must therefore not have marked the action as undone.
  bench.Sim().Faults().Fail("deleteElements", kFailure);
  EXPECT_EQ(Text(bench.Send(UndoCommand("commandId", step)), "status"), "rejected");
  JsonValue receipt = bench.Send(UndoCommand("commandId", step));
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(bench.ElementIds(HostElemType::Wall).size(), wallsBefore);
}

TEST(WriteHostUndo, TheModelUnreadableAfterTheDelete) {
  StepBench bench;
  const std::size_t wallsBefore = bench.ElementIds(HostElemType::Wall).size();
  const std::string step = CreateTwoWalls(bench);
  const std::string revision = bench.Revision();
  // The gate's read and the three hierarchy lists pass; both reads after fail.
  bench.Sim().Faults().Fail("getElementList", kFailure, 2, 4);
  // The four calls let through are the gate's one and the hierarchy's three, so calls 5 and 6
  // fail, which are the 2 attempts that the message reports.
  JsonValue receipt = bench.Send(UndoCommand("commandId", step));
  // The status is "failed" and not "rejected" because the delete has already happened by then,
  // which is also why documentChanged is true.
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
  EXPECT_EQ(Text(receipt, "message"),
            "the undo deleted the 2 element(s) of 1 action(s) in one undo step \"KOR\\VANE: undo two walls\", but the "
            "model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so what is left is "
            "unknown; check the model");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
  // Confirms in the simulated model what the engine itself could not read back: the walls are
  // gone.
  EXPECT_EQ(bench.ElementIds(HostElemType::Wall).size(), wallsBefore);
  EXPECT_EQ(bench.Revision(), revision);  // compensated without totals

  // The next read finds the delete by its totals; the page learns the revision from its hello.
  bench.Hello();
  JsonValue again = bench.Send(UndoCommand("commandId", step));
  // The action counts as undone even though its undo was reported as failed; otherwise this second
  // attempt would look for elements that no longer exist.
  EXPECT_EQ(Text(again, "message"), "already undone") << again.ToString();
}

TEST(WriteHostUndo, ARefusalOffersTheStepsSnapshotUnlessItsCopyWasAltered) {
  // Kept in scope for the whole test, and asserted first because everything below depends on the
  // step having a snapshot.
  Consent consent;
  ASSERT_TRUE(consent.Given());
  const std::filesystem::path folder = Korvane::Testing::ProcessTestFolder() / "undo";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "House.pln";
  {
    // The inner block ends the bench before its folder is removed. The project is saved to a file
    // while the bench is being set up; the ASSERT inside the lambda leaves only the lambda, not
    // the test.
    StepBench bench([&file](HostSim::SimHost& sim) { ASSERT_EQ(sim.Project().SaveAs(file.string()), 0); });
    std::vector<std::string> walls;
    // This step asks for a snapshot before it runs, which the refusals above do without; that is
    // why a fallback can name one here.
    const std::string step = CreateTwoWalls(bench, &walls, [](JsonValue& command) {
      command.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
    });
    // The change to one wall serves twice: it makes the undo impossible, and it is the single edit
    // counted in lostEdits. The step's own walls are not counted there.
    EXPECT_TRUE(bench.Project().Model().Touch(GuidOf(walls[0])));
    bench.Project().NoteChanged();
    bench.Hello();

    AcHost::HostLogTail log;
    JsonValue undo = UndoCommand("commandId", step);
    JsonValue receipt = bench.Send(undo);
    EXPECT_EQ(Text(receipt, "reasonCode"), "NOT_ON_TOP") << receipt.ToString();
    EXPECT_EQ(log.Count("v2 undo " + std::string(undo.MemberOrNull("commandId").Text()) + " refused NOT_ON_TOP: " +
                        Text(receipt, "message")),
              1u);
    const JsonValue& fallback = receipt.MemberOrNull("fallback");
    const std::string snapshotId(fallback.MemberOrNull("snapshotId").Text());
    // An empty id would leave no copy to look up and alter below, so the test stops here and
    // prints the receipt.
    ASSERT_FALSE(snapshotId.empty()) << receipt.ToString();
    EXPECT_EQ(fallback.MemberOrNull("reason").Text(), "NOT_ON_TOP");
    // The hand edit since the snapshot is what a restore would discard.
    EXPECT_EQ(fallback.MemberOrNull("lostEdits").ToString(),
              R"({"count":1,"labels":["edit"],"truncated":false,"exact":false})");

    const std::filesystem::path copy = SnapshotCopy(snapshotId);
    ASSERT_FALSE(copy.empty());
    // Appending leaves the existing content in place and only makes the file longer. The temporary
    // stream closes at the end of the statement, so the bytes are written before the next undo
    // looks at the copy.
    std::ofstream(copy, std::ios::binary | std::ios::app) << "altered";
    // The refused undo can be sent again for the same step and fails for the same reason. The
    // altered copy changes only the fallback, which now looks as it does for a step that never had
    // a snapshot.
    JsonValue altered = bench.Send(UndoCommand("commandId", step));
    EXPECT_EQ(Text(altered, "reasonCode"), "NOT_ON_TOP");
    EXPECT_EQ(JsonOf(altered, "fallback"), R"({"snapshotId":null,"reason":"NOT_ON_TOP","lostEdits":null})");
  }
  // With an error_code, remove_all reports a failure there instead of throwing, so leftover files
  // cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
