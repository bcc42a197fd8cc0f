/*
 * Sends export_model commands from a simulated 3D model to an HTTP server on the loopback
 * interface and checks the receipts that come back. A command first walks the model and reads the
 * project again, then a worker thread uploads the result with PUT, and the receipt follows through
 * the main-thread queue. Outcomes that are settled before the upload, such as an oversized, empty
 * or changed model or a spent time budget, are answered within the same Send and must leave the
 * server without a request. The tests steer the walk through the adjust hook in the shared 3D
 * state and replace the worker's thread starter; both live outside the fixture, so they are put
 * back after use.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "Foundation/ParseJson.h"
#include "HostSim/Model3D/SimModel3D.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/MainThreadDispatcher.h"
#include "StepBench.h"
#include "Tests/Export/LoopbackHttpServer.h"
#include "WriteHostFixture.h"

namespace Korvane::CadV2::Testing {
namespace {

using Korvane::Testing::LoopbackHttpServer;
using Korvane::Testing::ReceivedRequest;
using Korvane::Testing::Reply;


class ExportModelAction : public ::testing::Test {
 protected:
  // The 3D state is shared by the whole process rather than owned by the fixture, so it is reset
  // on both sides of a test.
  void SetUp() override { HostSim::ResetModel3DState(); }
  void TearDown() override { HostSim::ResetModel3DState(); }

  JsonValue ExportCommand(const std::string& url, std::int64_t maxBytes = 209715200) {
    // Starts from a valid query command to inherit its common fields, such as the command id, then
    // swaps the command list for the export's own members. The default limit is 200 * 1024 * 1024
    // = 209715200 bytes; a test that passes 1 makes the model too large.
    JsonValue command = bench.QueryCommand("[]");
    command.Erase("commands");
    command.Set("kind", JsonValue::MakeString("export_model"))
        .Set("summary", JsonValue::MakeString("send the model"))
        .Set("modelId", JsonValue::MakeString("4b3c2d1e-0f9a-4b8c-9d7e-6f5a4b3c2d1e"))
        .Set("uploadUrl", JsonValue::MakeString(url))
        .Set("maxBytes", JsonValue::MakeInt(maxBytes));
    return command;
  }

  // The receipt payload for the command among the texts sent so far; null when none.
  JsonValue ReceiptFor(const std::string& commandId) const {
    // The first match in sending order wins and is returned as a copy, since the parsed text it
    // comes from is gone after the loop step. The null value for "none yet" is what the polling
    // loop waits on.
    for (const std::string& text : bench.Sent()) {
      JsonParseResult parsed = ParseJson(text, 64, false);
      if (!parsed.ok || parsed.value.MemberOrNull("type").Text() != "cad.receipt") continue;
      const JsonValue& payload = parsed.value.MemberOrNull("payload");
      if (payload.MemberOrNull("commandId").Text() == commandId) return payload;
    }
    return JsonValue();
  }

  // EXPECT_NONFATAL_FAILURE runs its statement inside a static function, which can reach neither
  // this nor local variables. The bench, and the command further down, are therefore passed
  // through static pointers.
  static StepBench* current;
  StepBench bench;
};

StepBench* ExportModelAction::current = nullptr;

TEST_F(ExportModelAction, UploadsOnAWorkerAndAnswersWhenItEnds) {
  // The answer waits until the queue has been drained once, so the upload is still running.
  std::promise<void> release;
  // A shared future can be copied, so the handler and the reply callback can each hold one and
  // wait for the same release.
  const std::shared_future<void> released = release.get_future().share();
  LoopbackHttpServer server([released](const ReceivedRequest&) {
    Reply reply = Korvane::Testing::StatusReply(201);
    // The limit of 20 seconds keeps the server thread from waiting for good if the release never
    // comes.
    reply.beforeAnswer = [released] { released.wait_for(std::chrono::seconds(20)); };
    return reply;
  });
  AcHost::HostLogTail log;
  const JsonValue command = ExportCommand(server.Url("/models/up.glb"));
  const std::string id(command.MemberOrNull("commandId").Text());
  current = &bench;
  static const JsonValue* sent = nullptr;
  sent = &command;
  // Send reports a test failure when it ends without a receipt. Here that failure is expected and
  // is the proof that the upload is still running; if a receipt had already come, this line would
  // fail.
  EXPECT_NONFATAL_FAILURE(current->Send(*sent), "no receipt for");
  release.set_value();
  JsonValue receipt;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The worker's result comes back through the queue, so this thread has to keep running it;
  // sleeping alone would not bring the receipt. After 20 seconds the loop gives up with a null
  // receipt and the status check below fails.
  while (std::chrono::steady_clock::now() < until) {
    bench.RunQueue();
    receipt = ReceiptFor(id);
    if (!receipt.IsNull()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "kind"), "export_model");
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "false");
  const JsonValue& output = receipt.MemberOrNull("output").MemberOrNull("json");
  EXPECT_EQ(output.MemberOrNull("modelId").Text(), "4b3c2d1e-0f9a-4b8c-9d7e-6f5a4b3c2d1e");
  EXPECT_EQ(Text(receipt, "message"),
            "The model was sent (" + output.MemberOrNull("triangleCount").ToString() + " triangles, 0 MB).");
  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  // The size in the receipt has to match the body the server received, not merely a size worked
  // out before sending.
  EXPECT_EQ(output.MemberOrNull("bytes").ToString(), std::to_string(requests[0].body.size()));
  // The walk's and the worker's summaries end up in one line.
  EXPECT_EQ(log.Count("v2 export_model " + id + " succeeded  in "), 1u);
  // Count gives the number of lines that contain the text, so a summary logged once by the walk
  // and again by the worker would give 2.
  EXPECT_EQ(log.Count(" visible; process window shown; build "), 1u);
}

TEST_F(ExportModelAction, AnswersWalkOutcomesAtOnceWithoutUploading) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  // With a limit of one byte the model is too large, and one byte shown in whole megabytes gives
  // the "0 MB" in the message.
  JsonValue receipt = bench.Send(ExportCommand(server.Url("/x"), 1));
  EXPECT_EQ(Text(receipt, "status"), "failed");
  EXPECT_EQ(Text(receipt, "reasonCode"), "INVALID_REQUEST");
  EXPECT_EQ(Text(receipt, "message"), "The model is too large to send (over 0 MB). Hide part of it and try again.");
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "false");

  bench.Project().Model().elements.clear();
  receipt = bench.Send(ExportCommand(server.Url("/x")));
  EXPECT_EQ(Text(receipt, "reasonCode"), "NOT_FOUND");
  EXPECT_EQ(Text(receipt, "message"), "There is no 3D geometry to send in this view.");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExportModelAction, TheReadAfterTheWalkStopsTheUpload) {
  // Each case changes the project from inside the walk, that is, after the host's first read and
  // before the read that follows, which is the one that has to notice.
  struct Case {
    const char* name;
    std::function<void(StepBench&)> duringWalk;
    const char* reasonCode;
    const char* message;
  };
  const Case cases[] = {
      {"the model unreadable after the walk",
       [](StepBench& b) {
         b.Project().NoteChanged();  // the stamp moves, so the read after is a full one
         // Read as a signed 32-bit number, 0x81060001 is 2164654081 - 4294967296 = -2130313215,
         // the error shown in the message. FailAlways makes the retry fail too, hence the two
         // attempts.
         b.Sim().Faults().FailAlways("getElementList", static_cast<GSErrCode>(0x81060001u));
       },
       "INTERNAL",
       "the export ran but the model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so "
       "whether it changed the document is unknown; check the model; the model was not sent"},
      {"an element changed during the walk",
       [](StepBench& b) {
         b.Project().Model().Touch(b.Project().Model().elements.front().guid);
         b.Project().NoteChanged();
       },
       "INTERNAL", "The model changed while it was being sent. Try again."},
  };
  LoopbackHttpServer server([](const ReceivedRequest&) { return Korvane::Testing::StatusReply(201); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSim::Model3DState().adjust = [this, &c](ModelerAPI::Model&) { c.duringWalk(bench); };
    JsonValue receipt = bench.Send(ExportCommand(server.Url("/x")));
    // The hook refers to this loop's case, so it is removed before the next one. The faults are
    // cleared as well, or the next case would fail on an unreadable model and not on its own
    // change.
    HostSim::Model3DState().adjust = nullptr;
    bench.Sim().Faults().Clear();
    EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
    EXPECT_EQ(Text(receipt, "reasonCode"), c.reasonCode);
    EXPECT_EQ(Text(receipt, "message"), c.message);
    // Null stands for "unknown": after a failed read or a change in the middle of the walk, the
    // host can claim neither true nor false.
    EXPECT_EQ(JsonOf(receipt, "documentChanged"), "null");
    EXPECT_EQ(AcHost::Access::Gate(*AcHost::WriteHost::Instance()).documentKey, "") << "the gate starts again";
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExportModelAction, AWalkPastItsBudgetIsNotUploaded) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Korvane::Testing::StatusReply(201); });
  HostSim::Model3DState().adjust = [](ModelerAPI::Model&) {
    // sleep_for waits at least the given time, so 1001 ms is certain to exceed the budget of 1000
    // ms set below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1001));
  };
  JsonValue command = ExportCommand(server.Url("/x"));
  command.Set("timeBudgetMs", JsonValue::MakeInt(1000));
  JsonValue receipt = bench.Send(command);
  HostSim::Model3DState().adjust = nullptr;
  EXPECT_EQ(Text(receipt, "status"), "failed") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "reasonCode"), "TIME_BUDGET");
  EXPECT_EQ(Text(receipt, "message"), "The export took longer than 1 s. Hide part of the model and try again.");
  // Unlike in the previous test, the project was readable and unchanged after the walk, so a
  // definite false is possible.
  EXPECT_EQ(JsonOf(receipt, "documentChanged"), "false");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ExportModelAction, AWorkerThatCannotStartIsAnsweredAtOnceAndFreesTheHost) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  BackgroundJobs::Instance().SetThreadStarter([](std::function<void()>) -> std::thread {
    // This is the exception std::thread itself throws when the system cannot provide another
    // thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  JsonValue receipt = bench.Send(ExportCommand(server.Url("/x")));
  BackgroundJobs::Instance().SetThreadStarter(nullptr);
  EXPECT_EQ(Text(receipt, "status"), "failed");
  EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL");
  EXPECT_EQ(Text(receipt, "message"), "The model could not be sent (the upload could not start).");
  EXPECT_EQ(receipt.MemberOrNull("documentChanged").ToString(), "false");
  // The command holds the host no longer: the next one runs.
  receipt = bench.Send(ExportCommand(server.Url("/x"), 1));
  // A limit of one byte ends this command in the walk, so it needs no worker. Getting
  // INVALID_REQUEST and not BUSY shows that the failed start released the host.
  EXPECT_EQ(Text(receipt, "reasonCode"), "INVALID_REQUEST");
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
