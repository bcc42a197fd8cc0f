/*
 * Sends query commands to a simulated ARCHICAD host and checks what the receipt says of the run:
 * status, reason code, message and whether the document changed. TwoReads builds the usual
 * payload, and the tests disturb the host before or during its two reads. A receipt is "rejected"
 * where the model or the add-on stops the query beforehand, and "failed" where the run went wrong
 * or a write was screened out. Faults are armed before the send and cleared where the same bench
 * goes on to another query.
 */
#include <gtest/gtest.h>

#include "Engine/StepExecutorClock.h"
#include "HostSim/Project/SimJson.h"
#include "StepBench.h"
#include "WriteHostFixture.h"

namespace Korvane::CadV2::Testing {
namespace {



// GetAllElements and GetLayers of the sample's layer.
std::string TwoReads(StepBench& bench) {
  // The last attribute of type "Layer" wins. Without one the text stays empty and GetLayers is
  // sent with an empty guid.
  std::string layer;
  for (const HostSim::SimAttribute& attribute : bench.Project().Model().attributes) {
    if (attribute.type == "Layer") layer = HostSim::GuidText(attribute.guid);
  }
  // The order counts: the first test expects GetAllElements at index 0 and GetLayers at index 1,
  // and other tests hang an edit, a delay or a fault on one of the two names.
  return R"([{"api":"tapir","name":"GetAllElements","parameters":{}},)"
         R"({"api":"tapir","name":"GetLayers","parameters":{"attributeIds":[{"attributeId":{"guid":")" +
         layer + R"("}}]}}])";
}

TEST(Query, ReadsAndProvesNothingChanged) {
  StepBench bench;
  AcHost::HostLogTail log;
  JsonValue query = bench.QueryCommand(TwoReads(bench));
  const std::string id(query.MemberOrNull("commandId").Text());
  JsonValue receipt = bench.Send(query);
  EXPECT_EQ(Text(receipt, "kind"), "query");
  // No reason code: the blanks around its place stay.
  EXPECT_EQ(log.Count("v2 query " + id + " succeeded  in "), 1u);
  EXPECT_EQ(log.Count(" ms), 2 command(s)"), 1u);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(JsonOf(receipt, "reasonCode"), "null");
  EXPECT_EQ(Text(receipt, "message"), "read-only; nothing changed");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_EQ(JsonOf(receipt, "screen"), R"({"verdict":"allowed","findings":[]})");
  const JsonValue& results = receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results");
  // ASSERT ends the test on a wrong count, since the lines below index both results.
  ASSERT_EQ(results.Items().size(), 2u);
  EXPECT_EQ(results.Items()[0].MemberOrNull("name").Text(), "GetAllElements");
  EXPECT_TRUE(results.Items()[0].MemberOrNull("ok").AsBool());
  EXPECT_EQ(results.Items()[0].MemberOrNull("response").MemberOrNull("elements").Items().size(),
            bench.ElementIds().size());
  EXPECT_EQ(results.Items()[1].MemberOrNull("name").Text(), "GetLayers");
  EXPECT_TRUE(results.Items()[1].MemberOrNull("ok").AsBool());

  // A second query under an unchanged project reads from the stamp gate's cache and still holds.
  JsonValue again = bench.Send(bench.QueryCommand(TwoReads(bench)));
  EXPECT_EQ(Text(again, "status"), "succeeded") << again.ToString();
}

// The status is "failed" and not "rejected", although nothing ran. The element count taken
// beforehand shows that the wall was not created.
TEST(Query, AWriteNeverReachesTheHost) {
  StepBench bench;
  const std::size_t elementsBefore = bench.ElementIds().size();
  JsonValue receipt = bench.Send(bench.QueryCommand(
      R"([{"api":"tapir","name":"CreateWalls","parameters":{"wallsData":[{"begCoordinate":{"x":0,"y":0},)"
      R"("endCoordinate":{"x":1,"y":0},"height":3,"thickness":0.2}]}}])"));
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "READ_ONLY_VIOLATION");
  EXPECT_EQ(Text(receipt, "message"),
            "a query may carry only the Tapir 1.8.0 read commands; 1 command(s) are not reads, first tapir CreateWalls "
            "(read_only:write); nothing ran");
  EXPECT_EQ(JsonOf(receipt, "screen"),
            R"({"verdict":"blocked","findings":[{"rule":"read_only:write","match":"tapir CreateWalls"}]})");
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_EQ(bench.ElementIds().size(), elementsBefore);
}

TEST(Query, AUserEditDuringTheQueryIsAViolationAndMovesTheRevision) {
  // The query's first read comes from the stamp gate's cache, or in full with the gate off.
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached first read" : "full first read");
    StepBench bench;
    AcHost::Access::Gate(*AcHost::WriteHost::Instance()).on = cached;
    const std::size_t before = bench.ElementIds().size();
    const std::string revisionBefore = bench.Revision();
    // The edit happens inside the query's first command, after the first model read and before the
    // one that follows the run. The query itself wrote nothing, yet any change between the two
    // reads fails it.
    bench.Sim().Tapir().Faults().DuringNext("GetAllElements", [](HostSim::SimProject& project) {
      HostSim::SimElement column;
      column.type = HostElemType::Column;
      column.details = JsonValue::MakeObject();
      project.Model().Add(column);
      project.NoteChanged();
    });
    AcHost::HostLogTail log;
    JsonValue receipt = bench.Send(bench.QueryCommand(TwoReads(bench)));
    // The log proves which way the first read went. Without this check both passes could take the
    // same way and still get the receipt below.
    EXPECT_EQ(log.Contains(" same, read skipped"), cached);
    EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "READ_ONLY_VIOLATION");
    // With 12 elements before, the text reads "(12 -> 13 elements)".
    EXPECT_EQ(Text(receipt, "message"), "the document changed during the query (" + std::to_string(before) + " -> " +
                                            std::to_string(before + 1) + " elements); check the model");
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "true");
    // The outside edit moved the revision, so the page's next command on it is not stale.
    EXPECT_NE(Text(receipt, "documentRevisionAfter"), revisionBefore);
    JsonValue next = bench.Send(bench.QueryCommand(TwoReads(bench)));
    EXPECT_EQ(Text(next, "status"), "succeeded") << next.ToString();
  }
}

TEST(Query, FailuresAfterTheRun) {
  StepBench bench;
  HostSim::TapirFaults& faults = bench.Sim().Tapir().Faults();
  // On the simulated clock GetLayers takes 15000 ms without a real wait, which is over the budget
  // of 10000 ms.
  SetStepExecutorClock([&faults] { return faults.Clock().NowMs(); });
  faults.TakeTime("GetLayers", 15000);
  JsonValue slow = bench.Send(bench.QueryCommand(TwoReads(bench)));
  EXPECT_EQ(Text(slow, "reasonCode"), "TIME_BUDGET") << slow.ToString();
  EXPECT_EQ(Text(slow, "message"), "the query ran over its time budget of 10000 ms");
  // The overrun is reported once both commands have run, so the output still holds their results.
  EXPECT_EQ(slow.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results").Items().size(), 2u);
  // Cleared so that the delay does not reach the next query, which has to fail for its own reason.
  faults.Clear();

  JsonValue unknownElement = bench.Send(bench.QueryCommand(
      R"([{"api":"tapir","name":"GetDetailsOfElements","parameters":{"elements":[)"
      R"({"elementId":{"guid":"00000000-0000-0000-0000-0000000000AB"}}]}}])"));
  EXPECT_EQ(Text(unknownElement, "status"), "failed") << unknownElement.ToString();
  EXPECT_EQ(Text(unknownElement, "reasonCode"), "RUNTIME_ERROR");
  // rfind from position 0 returns 0 only if the text starts with the prefix; the rest of the
  // message is left open.
  EXPECT_EQ(Text(unknownElement, "message").rfind("GetDetailsOfElements: GetDetailsOfElements: ", 0), 0u)
      << Text(unknownElement, "message");
  EXPECT_EQ(JsonOf(unknownElement, "documentChanged"), "false");
}

TEST(Query, AModelThatCannotBeReadAroundTheRun) {
  // As a signed 32-bit number 0x81060001 is 2164654081 - 4294967296 = -2130313215, the error in
  // both messages.
  constexpr GSErrCode kGeneral = static_cast<GSErrCode>(0x81060001u);
  {
    SCOPED_TRACE("before the run");
    StepBench bench;
    // With the gate on, the first read could come from the cache and never meet the fault.
    AcHost::Access::Gate(*AcHost::WriteHost::Instance()).on = false;
    bench.Sim().Faults().FailAlways("getElementList", kGeneral);
    JsonValue receipt = bench.Send(bench.QueryCommand(TwoReads(bench)));
    bench.Sim().Faults().Clear();
    EXPECT_EQ(Text(receipt, "status"), "rejected") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
    EXPECT_EQ(Text(receipt, "message"),
              "the model could not be read before the query (ARCHICAD error -2130313215); nothing ran");
    EXPECT_EQ(JsonOf(receipt, "screen"), R"({"verdict":"allowed","findings":[]})");
  }
  {
    SCOPED_TRACE("after the run");
    StepBench bench;
    AcHost::Access::Gate(*AcHost::WriteHost::Instance()).on = false;
    HostSim::FaultPlan& faults = bench.Sim().Faults();
    // Armed from inside the second command, the fault spares the first read and hits the one after
    // the run. It has to last, as the message counts two attempts.
    bench.Sim().Tapir().Faults().DuringNext("GetLayers", [&faults](HostSim::SimProject&) {
      faults.FailAlways("getElementList", kGeneral);
    });
    JsonValue receipt = bench.Send(bench.QueryCommand(TwoReads(bench)));
    faults.Clear();
    EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
    EXPECT_EQ(Text(receipt, "message"),
              "the query ran but the model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), "
              "so whether it changed the document is unknown; check the model");
    // Null and not false: without the second read a change can be neither shown nor ruled out. The
    // results are delivered all the same.
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "null");
    EXPECT_EQ(receipt.MemberOrNull("output").MemberOrNull("json").MemberOrNull("results").Items().size(), 2u);
  }
}

TEST(Query, TapirOfAnotherVersionIsRefused) {
  // The other version is set in the callback given to the bench, so it is in place before the
  // query goes out.
  StepBench bench([](HostSim::SimHost& sim) { sim.Tapir().SetVersion(std::string("1.7.0")); });
  JsonValue receipt = bench.Send(bench.QueryCommand(TwoReads(bench)));
  EXPECT_EQ(Text(receipt, "status"), "rejected");
  EXPECT_EQ(Text(receipt, "reasonCode"), "UNSUPPORTED");
  EXPECT_EQ(Text(receipt, "message"), "Tapir 1.8.0 is not loaded (GetAddOnVersion: 1.7.0); nothing ran");
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
