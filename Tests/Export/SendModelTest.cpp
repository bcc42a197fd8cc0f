#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Export/ModelExport.h"
#include "Export/SendModel.h"
#include "HostSim/Model3D/SimModel3D.h"
#include "LoopbackHttpServer.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"
#include "UploadCommandFixture.h"

namespace Korvane {
namespace {

namespace fs = std::filesystem;
using Testing::LoopbackHttpServer;
using Testing::ReceivedRequest;
using Testing::Answer;
using Testing::Reply;

// The sample house in a simulated host, a private log folder, and a page that records
// what the send shows it.
class SendModelTest : public Testing::UploadCommandTest {
 protected:
  void SetUp() override {
    HostSim::ResetModel3DState();
    UploadCommandTest::SetUp();
    SetSendModelPage(RecordingPage());
  }
  void TearDown() override {
    ASSERT_TRUE(WaitIdle());
    SetSendModelPage({});
    SetSendModelBackendForTests("");
    UploadCommandTest::TearDown();
    HostSim::ResetModel3DState();
  }

  bool WaitIdle() { return UploadCommandTest::WaitIdle(&SendModelBusy); }
  // What the user's settings export from the sample house.
  static std::string Triangles() {
    ModelExportOptions options;
    options.buildGlb = true;
    return std::to_string(ModelExport::Run(options).stats.triangles);
  }
  fs::path GlbCopy() const { return LogsFolder() / "last_model.glb"; }
};

TEST_F(SendModelTest, FileExportWritesTheCopyAndReportsItsSizeAndPath) {
  { std::ofstream(GlbCopy(), std::ios::binary) << "old"; }
  EXPECT_EQ(ExportModelToFile(), HostErr::NoError);
  ASSERT_EQ(Reports().size(), 1u);
  const HostSim::SimReport report = Reports()[0];
  EXPECT_FALSE(report.attention);
  const std::uintmax_t size = fs::file_size(GlbCopy());
  EXPECT_GT(size, 3u);
  char kb[32];
  std::snprintf(kb, sizeof kb, "%.0f KB", static_cast<double>(size) / 1024.0);
  EXPECT_EQ(report.text, "KOR\\VANE: model exported. " + Triangles() + " triangles, " + std::string(kb) + ".\nSaved to " +
                             GlbCopy().string());
  EXPECT_TRUE(pageEvents.empty());  // a file export never talks to the page
  EXPECT_FALSE(SendModelBusy());
}

TEST_F(SendModelTest, FileExportOfNothingVisibleTellsOnlyTheHost) {
  for (HostSim::SimAttribute& attribute : Model().attributes) {
    if (attribute.type == "Layer") attribute.hidden = true;
  }
  EXPECT_EQ(ExportModelToFile(), HostErr::NoError);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text,
            "KOR\\VANE: nothing to send. There is no visible 3D geometry in this project. Show the layers you want to "
            "place, then try again.");
  EXPECT_TRUE(Reports()[0].attention);
  EXPECT_FALSE(fs::exists(GlbCopy()));
  EXPECT_TRUE(pageEvents.empty());
}

TEST_F(SendModelTest, WithoutATokenTheSendAsksForASignInEvenWithThePanelShown) {
  EXPECT_EQ(RunSendModelToKorvane(), static_cast<GSErrCode>(0x81060001u));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text, "KOR\\VANE: please sign in via the Korvane panel before sending a model.");
  EXPECT_TRUE(Reports()[0].attention);
  ASSERT_EQ(pageEvents.size(), 1u);
  EXPECT_EQ(pageEvents[0], "error " + Reports()[0].text);
  EXPECT_FALSE(SendModelBusy());
}

TEST_F(SendModelTest, APageThatThrowsWhileTheSendReportsLeavesTheBusyFlagFree) {
  // Each road reports to the page before the run ends; the page's call may throw.
  struct Case {
    const char* what;
    const char* token;
    bool hideLayers;
    bool progressThrows;
  } const cases[] = {
      {"no token", "", false, false},
      {"the Exporting step", "tok", false, true},
      {"nothing to send", "tok", true, false},
  };
  for (const Case& c : cases) {
    SendModelPage page = RecordingPage();
    page.error = [](const std::string&) { throw std::runtime_error("the page is gone"); };
    if (c.progressThrows) page.progress = [](int, const std::string&) { throw std::runtime_error("the page is gone"); };
    SetSendModelPage(page);
    for (HostSim::SimAttribute& attribute : Model().attributes) {
      if (attribute.type == "Layer") attribute.hidden = c.hideLayers;
    }
    Settings::Instance().SetAuthToken(c.token);
    try {
      (void)RunSendModelToKorvane();
    } catch (const std::runtime_error&) {
      // The menu's own guard logs what escapes; the flag must be free all the same.
    }
    ASSERT_TRUE(WaitIdle()) << c.what;
    EXPECT_FALSE(SendModelBusy()) << c.what;
  }
}

TEST_F(SendModelTest, BeginPutAndConfirmShipTheModelWithTheRefreshedToken) {
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    if (request.target == "/models-uploadFromPlugin" && request.Header("Authorization") == "Bearer first") {
      Settings::Instance().SetAuthToken("second");  // the page refreshes the token meanwhile
      return Answer(200, "{\"model_id\":\"m-7\",\"upload_url\":\"" + request.origin + "/bucket/m-7.glb" +
                            "\",\"key\":\"k1\"}");
    }
    if (request.method == "PUT") return Answer(200, "");
    return Answer(200, "{\"ok\":true,\"key\":\"k2\"}");
  });
  SetSendModelBackendForTests(server.Url(""));
  Settings::Instance().SetAuthToken("first");

  EXPECT_EQ(RunSendModelToKorvane(), HostErr::NoError);
  // A file export while the send runs is refused with its own text and changes nothing.
  EXPECT_EQ(ExportModelToFile(), static_cast<GSErrCode>(0x81060001u));
  EXPECT_EQ(RunSendModelToKorvane(), static_cast<GSErrCode>(0x81060001u));
  ASSERT_TRUE(WaitIdle());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body.rfind("{\"phase\":\"begin\",\"source\":\"archicad\",\"file_name\":\"Sample House.glb\","
                                   "\"triangle_count\":" + Triangles() + ",",
                                   0),
            0u)
      << requests[0].body;
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/bucket/m-7.glb");
  EXPECT_EQ(requests[1].Count("Authorization"), 0);
  EXPECT_EQ(requests[1].Header("Content-Type"), "model/gltf-binary");
  EXPECT_EQ(requests[1].body.size(), fs::file_size(GlbCopy()));
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer second");
  EXPECT_EQ(requests[2].body, "{\"phase\":\"confirm\",\"model_id\":\"m-7\"}");

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "KOR\\VANE: a model is already being prepared.");
  EXPECT_TRUE(reports[0].attention);
  EXPECT_EQ(reports[1].text, "KOR\\VANE: a model is already being sent.");
  EXPECT_EQ(reports[2].text,
            "KOR\\VANE: model uploaded. " + Triangles() + " triangles. You can now place it in the Location widget.");
  EXPECT_FALSE(reports[2].attention);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), "5 Exporting");
  EXPECT_EQ(steps[1], "30 Uploading");
  EXPECT_EQ(steps.back(), "95 Checking");
  EXPECT_EQ(pageEvents, std::vector<std::string>{"complete"});
}

TEST_F(SendModelTest, TheBeginAnswerIsReadAsJsonAtItsTopLevel) {
  // A JWT that a cut of the answer after 512 bytes would split in two.
  const std::string jwt = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEyMzQ1Njc4OTAifQ.c2lnbmF0dXJlLXNpZ25hdHVyZQ";
  const std::string padding(410, ' ');
  struct Case {
    const char* what;
    std::string (*answer)(const std::string& base, const std::string& filler);
    const char* putTarget;  // nullptr: no PUT
    const char* report;
  } const cases[] = {
      {"escaped ampersand",
       [](const std::string& base, const std::string&) {
         return "{\"model_id\":\"m-1\",\"upload_url\":\"" + base + "/bucket/m.glb?sig=a\\u0026exp=9\"}";
       },
       "/bucket/m.glb?sig=a&exp=9", "KOR\\VANE: model uploaded. "},
      {"nested address only",
       [](const std::string& base, const std::string& filler) {
         return "{\"model_id\":\"m-1\",\"data\":{\"upload_url\":\"" + base + "/bucket/x\"},\"note\":\"" + filler +
                "\"}";
       },
       nullptr, "KOR\\VANE: could not start the upload. The server did not return an upload address."},
  };
  Settings::Instance().SetAuthToken("tok");
  for (const Case& c : cases) {
    Forget();
    int served = 0;  // the server's thread only
    LoopbackHttpServer server([&](const ReceivedRequest& request) {
      return Answer(200, served++ == 0 ? c.answer(request.origin, padding + jwt + " " + std::string(300, 'z'))
                                        : std::string("{}"));
    });
    const std::string base = server.Url("");
    SetSendModelBackendForTests(base);
    EXPECT_EQ(RunSendModelToKorvane(), HostErr::NoError);
    ASSERT_TRUE(WaitIdle());
    const auto requests = server.Requests();
    if (c.putTarget != nullptr) {
      ASSERT_EQ(requests.size(), 3u) << c.what;
      EXPECT_EQ(requests[1].method, "PUT") << c.what;
      EXPECT_EQ(requests[1].target, c.putTarget) << c.what;
    } else {
      EXPECT_EQ(requests.size(), 1u) << c.what;
    }
    ASSERT_EQ(Reports().size(), 1u) << c.what;
    EXPECT_EQ(Reports()[0].text.rfind(c.report, 0), 0u) << c.what << ": " << Reports()[0].text;
  }
  // The log keeps at most 512 bytes of the answer, redacted before the cut.
  std::ifstream in(Logger::Instance().FilePath());
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    if (line.find("SendModel: begin returned no model_id/upload_url: ") != std::string::npos) found = line;
  }
  ASSERT_FALSE(found.empty());
  const std::string body = found.substr(found.find("upload_url: ") + 12);
  EXPECT_LE(body.substr(0, body.rfind("... (")).size(), 512u) << body;
  EXPECT_NE(body.find(" bytes)"), std::string::npos) << body;
  EXPECT_NE(found.find("[jwt redacted]"), std::string::npos) << found;
  EXPECT_EQ(found.find("eyJhbGci"), std::string::npos) << found;
}

TEST_F(SendModelTest, EachFailedStepNamesItselfWithWhatTheServerMayShow) {
  struct Case {
    Reply begin;
    bool putFails;
    std::string text;
  };
  const Case cases[] = {
      {Answer(503, "{\"message\":\"down\"}"), false,
       "KOR\\VANE: could not start the upload. Something went wrong on our side. Try again in a moment."},
      {Answer(400, "{\"message\":\"Bad model\"}"), false, "KOR\\VANE: could not start the upload. Bad model"},
      {Answer(404, "<html>not here</html>"), false, "KOR\\VANE: could not start the upload."},
      {Answer(200, "{\"model_id\":\"m-1\"}"), false,
       "KOR\\VANE: could not start the upload. The server did not return an upload address."},
      {Answer(403, ""), false, "KOR\\VANE: upload forbidden (403). Please contact support."},
      {Answer(200, ""), true,
       "KOR\\VANE: could not upload the model file because of a network error. Check your connection and try "
       "again."},
  };
  Settings::Instance().SetAuthToken("tok");
  const int closed = Testing::ClosedLoopbackPort();
  for (const Case& c : cases) {
    Forget();
    LoopbackHttpServer server([&c, closed](const ReceivedRequest&) {
      Reply reply = c.begin;
      if (c.putFails) {
        reply.body = "{\"model_id\":\"m\",\"upload_url\":\"http://127.0.0.1:" + std::to_string(closed) + "/p\"}";
      }
      return reply;
    });
    SetSendModelBackendForTests(server.Url(""));
    pageEvents.clear();
    EXPECT_EQ(RunSendModelToKorvane(), HostErr::NoError);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Reports().size(), 1u) << c.text;
    EXPECT_EQ(Reports()[0].text, c.text);
    // The page shows the error; the panel is visible, ready and signed in, so the host stays quiet.
    EXPECT_FALSE(Reports()[0].attention);
    EXPECT_EQ(pageEvents, std::vector<std::string>{"error " + c.text});
  }
}

TEST_F(SendModelTest, A401IsRetriedOnceWithTheTokenThePageHandsOver) {
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    if (request.Header("Authorization") == "Bearer stale") return Answer(401, "{\"message\":\"expired\"}");
    if (request.method == "PUT") return Answer(200, "");
    return Answer(200, "{\"model_id\":\"m\",\"upload_url\":\"" + request.origin + "/put" + "\"}");
  });
  SetSendModelBackendForTests(server.Url(""));
  Settings::Instance().SetAuthToken("stale");
  pulledToken = "fresh";
  EXPECT_EQ(RunSendModelToKorvane(), HostErr::NoError);
  ASSERT_TRUE(WaitIdle());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer stale");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer fresh");
  EXPECT_EQ(requests[3].Header("Authorization"), "Bearer fresh");
  EXPECT_EQ(pageEvents, (std::vector<std::string>{"pull", "complete"}));

  // A page that hands over nothing leaves the user with the sign-in text, shown by the host too.
  Forget();
  pageEvents.clear();
  pulledToken.clear();
  Settings::Instance().SetAuthToken("stale");
  EXPECT_EQ(RunSendModelToKorvane(), HostErr::NoError);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text, "KOR\\VANE: you are not signed in. Sign in via the Korvane panel and try again.");
  EXPECT_TRUE(Reports()[0].attention);
  EXPECT_EQ(server.Requests().size(), 5u);
}

}  // namespace
}  // namespace Korvane
