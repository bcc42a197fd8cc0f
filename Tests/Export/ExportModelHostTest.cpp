/*
 * Runs the model export against the simulated host and a loopback HTTP server, from the walk over
 * the 3D model to the receipt. Walk fills a glb builder on the calling thread and reports a
 * status, Work builds and uploads the file and returns a completion, and ShipAsync does the same
 * on a worker and delivers through the main thread's dispatcher. PutGlb, the bare upload, is
 * tested on its own at the end. A Walked is moved into the work, so whatever a test needs from it
 * must be read first.
 */
#include "Export/ExportModelHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Export/ExportModelResult.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/Sha256.h"
#include "Platform/OS/Environment.h"
#include "HostSim/Model3D/SimModel3D.h"
#include "LoopbackHttpServer.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Version.h"
#include "Tests/HostSim/ProjectTestFixture.h"

namespace Korvane::CadV2::AcHost {
namespace {

using Korvane::Testing::LoopbackHttpServer;
using Korvane::Testing::ReceivedRequest;
using Korvane::Testing::Reply;
using Korvane::Testing::StatusReply;

// 200 x 1024 x 1024 bytes, used as the size limit wherever size must not be what stops the export.
constexpr std::uint64_t kPlenty = 209715200;

class ExportModelHostTest : public HostSimTest::SampleHouseTest {
 protected:
  void SetUp() override {
    HostSim::ResetModel3DState();
    HostSimTest::SampleHouseTest::SetUp();
  }
  void TearDown() override {
    // Whatever is still queued for the main thread is drained while the project fixture exists, so
    // it cannot run into the next test.
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
    HostSimTest::SampleHouseTest::TearDown();
    HostSim::ResetModel3DState();
  }

  HostSim::SimProgressWindow& Progress() { return host.ProjectDomain().Progress(); }

  // Walks with limits the sample stays well inside, so any status other than 0 is a failure and
  // its error text is printed.
  ExportModelHost::Walked WalkSample() {
    ExportModel::Bounds bounds(MonotonicMs(), 60000, kPlenty, 100.0);
    ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    EXPECT_EQ(walked.status, 0) << walked.error;
    return walked;
  }

  static ExportModelHost::ShipJob Job(const std::string& url) {
    return ExportModelHost::ShipJob{"cmd-1", "4b3c2d1e-0f9a-4b8c-9d7e-6f5a4b3c2d1e", url, PluginVersionText(),
                                    MonotonicMs()};
  }

  // Runs the worker on this thread, then what it hands back.
  static std::pair<ReceiptPayload, std::string> RunWork(ExportModelHost::Walked walked,
                                                        const ExportModelHost::ShipJob& job,
                                                        const ExportModel::Bounds& bounds) {
    std::optional<std::pair<ReceiptPayload, std::string>> got;
    // The completion writes to a local through a reference, so it has to be run before this
    // function returns.
    const BackgroundJobs::Result result = ExportModelHost::Work(
        std::move(walked), job, bounds, [&got](ReceiptPayload receipt, std::string log) { got.emplace(receipt, log); });
    EXPECT_FALSE(got.has_value());  // the completion is handed back, not called
    if (result) result();
    EXPECT_TRUE(got.has_value());
    // A missing receipt gives an empty pair, so the test goes on to report failed expectations
    // instead of reading an empty optional.
    return got.value_or(std::pair<ReceiptPayload, std::string>{});
  }

  static std::uint64_t BuiltSize(const ExportModelHost::Walked& walked) {
    std::vector<std::uint8_t> bytes;
    GlbStats stats;
    std::string error;
    // The size found here is compared with the uploaded body, so this text must stay the same as
    // the one Work builds with. Work then builds from the same builder again, so building has to
    // be repeatable.
    EXPECT_TRUE(walked.builder->Build(std::string("KOR\\VANE for ARCHICAD ") + PluginVersionText(), bytes, stats,
                                      error));
    return bytes.size();
  }
};

TEST_F(ExportModelHostTest, WalkFillsTheBuilderAndClosesItsProgressWindow) {
  const ExportModelHost::Walked walked = WalkSample();
  ASSERT_TRUE(walked.builder);
  EXPECT_GT(walked.builder->trianglesWritten, 0u);
  EXPECT_EQ(walked.stopReason, 0);
  EXPECT_EQ(walked.fileName, "Sample House.glb");
  EXPECT_EQ(walked.projectName, "Sample House");
  EXPECT_GT(walked.listedElements, 0);
  EXPECT_TRUE(walked.progressWindowShown);
  EXPECT_FALSE(Progress().open);
  // The simulator lists the title of each window that was opened, so one entry means the walk
  // asked once.
  EXPECT_EQ(Progress().titles, std::vector<std::string>{"Sending the model to the map"});
  // The flag was cleared with the window: the next walk may open one again.
  EXPECT_TRUE(WalkSample().progressWindowShown);
}

TEST_F(ExportModelHostTest, WalkStopsForTheBoundsAndTheUser) {
  // Status 2 means the walk was stopped, and stopReason tells by what: 1 the deadline, 2 the size,
  // 3 the user.
  const double now = MonotonicMs();
  {
    // Over maxBytes wins although the deadline is past too.
    ExportModel::Bounds bounds(now - 100000.0, 1000, 1, 100.0);
    const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    EXPECT_EQ(walked.status, 2);
    EXPECT_EQ(walked.stopReason, 2);
    EXPECT_FALSE(walked.builder);
  }
  {
    ExportModel::Bounds bounds(now - 100000.0, 1000, kPlenty, 100.0);
    const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    EXPECT_EQ(walked.status, 2);
    EXPECT_EQ(walked.stopReason, 1);
  }
  {
    // A start far enough back makes the first cancel poll due at once; the user has pressed cancel.
    Progress().cancelRequested = true;
    ExportModel::Bounds bounds(now - 1000.0, 60000, kPlenty, 100.0);
    const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    EXPECT_EQ(walked.status, 2);
    EXPECT_EQ(walked.stopReason, 3);
    // The window is closed on a cancel too, not only after a complete walk.
    EXPECT_FALSE(Progress().open);
  }
}

TEST_F(ExportModelHostTest, WalkOutlivesHostRefusals) {
  const double now = MonotonicMs();
  {
    // The window is refused once and not asked for again; the user's cancel still counts.
    host.Faults().Fail("openProgressWindow", HostErr::GeneralError);
    Progress().cancelRequested = true;
    ExportModel::Bounds bounds(now - 1000.0, 60000, kPlenty, 100.0);
    const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    EXPECT_EQ(walked.status, 2);
    EXPECT_EQ(walked.stopReason, 3);
    EXPECT_FALSE(walked.progressWindowShown);
    EXPECT_TRUE(Progress().titles.empty());
    // Both the cancel flag and the fault are taken back, or the next walk could stop for the user
    // instead of reaching the failing step.
    Progress().cancelRequested = false;
    host.Faults().Clear();
  }
  {
    // A host step that fails is the walk's error, with nothing built.
    host.Faults().Fail("generate3DModel", HostErr::GeneralError);
    ExportModel::Bounds bounds(MonotonicMs(), 60000, kPlenty, 100.0);
    const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
    // Status 3 is a host failure, told apart from a stop (2) and an empty model (1). The error
    // text names the step and carries the host's numeric code.
    EXPECT_EQ(walked.status, 3);
    EXPECT_EQ(walked.error, "could not generate the 3D model (err -2130313215)");
    EXPECT_FALSE(walked.builder);
    host.Faults().Clear();
  }
}

TEST_F(ExportModelHostTest, WalkOfAnEmptyViewBuildsNothing) {
  // With no elements there is nothing to write. This gets its own status, 1, and no builder, so it
  // is not mistaken for an error.
  Model().elements.clear();
  ExportModel::Bounds bounds(MonotonicMs(), 60000, kPlenty, 100.0);
  const ExportModelHost::Walked walked = ExportModelHost::Walk(bounds);
  EXPECT_EQ(walked.status, 1);
  EXPECT_FALSE(walked.builder);
}

TEST_F(ExportModelHostTest, UploadsTheFileAndReportsIt) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return StatusReply(201); });
  ExportModelHost::Walked walked = WalkSample();
  // Measured before the walk is moved into RunWork, which takes the builder with it.
  const std::uint64_t size = BuiltSize(walked);
  const ExportModel::Bounds bounds(MonotonicMs(), 60000, kPlenty, 100.0);
  const auto [receipt, log] = RunWork(std::move(walked), Job(server.Url("/up/model.glb?sig=1")), bounds);
  EXPECT_EQ(receipt.status, "succeeded") << log;
  EXPECT_EQ(receipt.kind, "export_model");
  EXPECT_EQ(receipt.commandId, "cmd-1");
  EXPECT_EQ(receipt.documentChanged, false);
  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  // The query must arrive unchanged along with the path.
  EXPECT_EQ(requests[0].target, "/up/model.glb?sig=1");
  EXPECT_EQ(requests[0].Header("Content-Type"), "model/gltf-binary");
  EXPECT_EQ(requests[0].body.size(), size);
  ASSERT_TRUE(receipt.output && receipt.output->json);
  const JsonValue& json = *receipt.output->json;
  // ToString gives JSON text, so strings are compared with their quotes and numbers without. The
  // hash is taken over the bytes the server received, which ties the receipt to what was really
  // sent.
  EXPECT_EQ(json.MemberOrNull("sha256").ToString(), "\"" + Sha256Hex(requests[0].body) + "\"");
  EXPECT_EQ(json.MemberOrNull("bytes").ToString(), std::to_string(size));
  EXPECT_EQ(json.MemberOrNull("fileName").ToString(), "\"Sample House.glb\"");
  EXPECT_EQ(json.MemberOrNull("pluginVersion").ToString(), std::string("\"") + PluginVersionText() + "\"");
  const std::string triangles = json.MemberOrNull("triangleCount").ToString();
  // The triangle count is read from the JSON, so message, log and output must agree on one number.
  // The sample is small enough to show as 0 MB.
  EXPECT_EQ(receipt.message, "The model was sent (" + triangles + " triangles, 0 MB).");
  EXPECT_NE(log.find("HTTP 201, glb " + std::to_string(size) + " bytes, " + triangles + " triangles"),
            std::string::npos)
      << log;
  // Finding the text at position 0 with rfind is a test that the log starts with it.
  EXPECT_EQ(log.rfind("build ", 0), 0u) << log;
}

TEST_F(ExportModelHostTest, FailuresEndInOneReceipt) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    Reply reply = StatusReply(301);
    reply.extraHeaders = {"Location: /else"};
    return reply;
  });
  // One reading of the clock serves all the blocks, and each shifts it or changes the budget to
  // suit its case.
  const double now = MonotonicMs();
  {
    ExportModelHost::Walked walked = WalkSample();
    const auto [receipt, log] = RunWork(std::move(walked), Job(server.Url("/x")), ExportModel::Bounds(now, 60000, kPlenty, 100.0));
    EXPECT_EQ(receipt.status, "failed");
    EXPECT_EQ(receipt.reasonCode, "INTERNAL");
    EXPECT_EQ(receipt.message, UploadFailedText(301));
    // The server answers every request with a redirect to another path, so following it would show
    // up as a second request.
    EXPECT_EQ(server.Requests().size(), 1u);  // the redirect is not followed
  }
  {
    // One byte over: the walk's estimate stayed under the limit, the file does not.
    ExportModelHost::Walked walked = WalkSample();
    // The walk itself ran with the generous limit, so only the check on the finished file can
    // refuse it here.
    const std::uint64_t limit = BuiltSize(walked) - 1;
    const auto [receipt, log] = RunWork(std::move(walked), Job(server.Url("/x")), ExportModel::Bounds(now, 60000, limit, 100.0));
    EXPECT_EQ(receipt.reasonCode, "INVALID_REQUEST");
    EXPECT_EQ(receipt.message, ModelTooLargeText(limit));
    EXPECT_NE(log.find("bytes over maxBytes"), std::string::npos) << log;
  }
  {
    ExportModelHost::Walked walked = WalkSample();
    // The start lies 5000 ms back with a budget of 1000 ms, so the deadline has been over for 4
    // seconds when the build ends. The message names the budget, not the time used.
    const auto [receipt, log] = RunWork(std::move(walked), Job(server.Url("/x")), ExportModel::Bounds(now - 5000.0, 1000, kPlenty, 100.0));
    EXPECT_EQ(receipt.reasonCode, "TIME_BUDGET");
    EXPECT_EQ(receipt.message, ExportTookTooLongText(1000));
    EXPECT_NE(log.find(", past the deadline after the build"), std::string::npos) << log;
  }
  {
    // A default Walked has no builder and no error text, which is why the parentheses in the
    // message are empty.
    const auto [receipt, log] = RunWork(ExportModelHost::Walked{}, Job(server.Url("/x")), ExportModel::Bounds(now, 60000, kPlenty, 100.0));
    EXPECT_EQ(receipt.reasonCode, "INTERNAL");
    EXPECT_EQ(receipt.message, "The model could not be built ().");
    EXPECT_EQ(receipt.documentChanged, false);
    ASSERT_TRUE(receipt.durationMs.has_value());
    EXPECT_GE(*receipt.durationMs, 0);
  }
  // The one request is from the redirect case; the other failures are decided before any upload
  // starts.
  EXPECT_EQ(server.Requests().size(), 1u);  // nothing more was uploaded
}

TEST_F(ExportModelHostTest, ShipsOnAWorkerAndDeliversOnTheMainThread) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return StatusReply(200); });
  // The callback runs inside Drain on this same thread, so these locals need no lock. They must
  // outlive the loop below.
  std::optional<ReceiptPayload> got;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id deliveredOn;
  ASSERT_TRUE(ExportModelHost::ShipAsync(WalkSample(), Job(server.Url("/x")),
                                         ExportModel::Bounds(MonotonicMs(), 60000, kPlenty, 100.0),
                                         [&](ReceiptPayload receipt, std::string) {
                                           got = receipt;
                                           deliveredOn = std::this_thread::get_id();
                                         }));
  // The wait is capped at 20 seconds, so a lost completion fails the test instead of hanging it.
  // The loop has to drain by itself, since nothing else here runs the main thread's queue.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!got && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, "succeeded");
  EXPECT_EQ(deliveredOn, mainThread);
}

TEST(ExportModelHostPut, ChecksTheAddressAgainAndKeepsToItsDeadline) {
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    Reply reply;
    if (request.target == "/slow") reply.silent = true;
    if (request.target == "/trickle") reply.tricklePauseMs = 100;  // the headers take seconds
    return reply;
  });
  const std::vector<std::uint8_t> bytes(1000, 7);
  std::string error;
  // The host is given in capitals to show that its case does not matter when the address is
  // checked.
  const std::string upper = "http://LOCALHOST:" + std::to_string(server.Port()) + "/ok";
  EXPECT_EQ(ExportModelHost::PutGlb(upper, bytes, 10000, error), 200);
  EXPECT_EQ(error, "");
  const struct {
    std::string url;
    const char* error;
  } refused[] = {
      {"https://user:pw@example.com/x", "user info"},
      {"http://10.1.2.3/x", "the platform parse names another host"},
      {"http://127.0.0.1/\xc3\xa9", "the URL is not ASCII"},
  };
  for (const auto& c : refused) {
    // A refused address returns 0 in place of an HTTP status, with the reason in the error text.
    EXPECT_EQ(ExportModelHost::PutGlb(c.url, bytes, 10000, error), 0) << c.url;
    EXPECT_EQ(error, c.error) << c.url;
  }
  // The 500 ms cover the whole exchange. The trickling server keeps sending, so a timeout that
  // restarted with each byte would not end it. The bound of 1500 ms leaves a second for slow
  // machines.
  for (const char* held : {"/slow", "/trickle"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExportModelHost::PutGlb(server.Url(held), bytes, 500, error), 0) << held;
    EXPECT_EQ(error, "the upload ran past its deadline") << held;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << held;
  }
  // One request each for /ok, /slow and /trickle, so an upload that runs out of time is not sent
  // again.
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(ExportModelHostPut, TakesTheStatusWithoutReadingTheAnswer) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    Reply reply = StatusReply(201);
    // The server offers a body of 600 MiB after the status, far more than should be taken for an
    // answer whose status is all that counts.
    reply.lazyBodyBytes = 600ull << 20;
    return reply;
  });
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ExportModelHost::PutGlb(server.Url("/up"), std::vector<std::uint8_t>(1000, 7), 10000, error), 201);
  EXPECT_EQ(error, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Some of the body may already be in the socket buffers when the client stops, so the bound is
  // 64 MiB and not zero.
  EXPECT_LT(server.AnswerBytesSent(), 64ull << 20);
}

// A proxy cannot reach this machine's loopback: a plain-http upload goes straight there,
// whatever proxy the environment names.
TEST(ExportModelHostPut, SendsAPlainHttpUploadPastAnyProxy) {
  // The two servers answer with different codes, so the status alone tells which one was reached.
  LoopbackHttpServer target([](const ReceivedRequest&) { return StatusReply(201); });
  LoopbackHttpServer proxy([](const ReceivedRequest&) { return StatusReply(200); });
  // The no_proxy names are cleared as well. An inherited entry for the loopback address would let
  // the test pass without proving anything.
  const char* const names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = Platform::OS::GetEnv(name);
    // The value is copied before the variable is removed, because the returned pointer may not
    // stay valid after that. An empty optional records that the variable was not set, which
    // differs from being set to an empty text.
    saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    Platform::OS::UnsetEnv(name);
  }
  Platform::OS::SetEnv("http_proxy", proxy.Url().c_str());
  Platform::OS::SetEnv("all_proxy", proxy.Url().c_str());

  std::string error;
  const std::int32_t status =
      ExportModelHost::PutGlb(target.Url("/up"), std::vector<std::uint8_t>(1000, 7), 10000, error);

  // The environment belongs to the whole process, so it is put back before the results are checked
  // and later tests find it as it was.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      Platform::OS::SetEnv(names[i], saved[i]->c_str());
    } else {
      Platform::OS::UnsetEnv(names[i]);
    }
  }
  EXPECT_EQ(status, 201) << error;
  EXPECT_EQ(target.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests().empty());
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
