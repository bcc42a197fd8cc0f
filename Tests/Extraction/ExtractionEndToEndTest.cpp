// The view extraction from end to end: the simulated host starts the add-on, opens the
// sample house with its 3D window in front and the palette, and a page played over the
// `hostsim page` line protocol signs in and asks for extractions, as does the "Extract
// View" menu item. The uploads reach a loopback backend; the page sees the progress and
// the outcome as page actions.

#include "Export/BackendAddress.h"
#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/PageSession.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Render/SimRender.h"
#include "Capture/ImageOperations.h"
#include "Capture/JpegProbe.h"
#include "Shell/AddOnIds.h"
#include "Tests/Export/LoopbackHttpServer.h"
#include "Tests/Shell/LinkedEntries.h"

#include "Platform/Host/AddOnInterface.h"
#include "Platform/OS/Environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace Korvane {
namespace {

namespace fs = std::filesystem;
using Testing::LoopbackHttpServer;
using Testing::ReceivedRequest;
using Testing::Answer;

JsonValue Parse(const std::string& text) { return ParseJson(text, 32, false).value; }
std::string TextOf(const JsonValue* value) {
  return value != nullptr && value->IsString() ? std::string(value->Text()) : std::string();
}

// The pixel size of the picture or mask in a data address of the upload.
std::pair<std::int32_t, std::int32_t> DataPictureSize(const JsonValue& body, std::string_view member) {
  const std::string address = TextOf(body.Find(member));
  const std::size_t comma = address.find(',');
  std::vector<std::uint8_t> bytes;
  std::int32_t w = 0, h = 0;
  if (comma != std::string::npos && Base64Decode(std::string_view(address).substr(comma + 1), bytes)) {
    (void)ReadImageSize(bytes, w, h);  // 0 x 0 when unreadable, which no expectation accepts
  }
  return {w, h};
}

class ExtractionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("korvane-extraction-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "temp");
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME"}) {
      if (const char* old = Platform::OS::GetEnv(name)) saved[name] = old;
      Platform::OS::SetEnv(name, (root / "user").string().c_str());
    }
    host = std::make_unique<HostSim::SimHost>();
    std::string error;
    ASSERT_TRUE(host->LoadResources(KORVANE_RESOURCE_FILE, &error)) << error;
    Platform::SetCurrentHostTable(host->Table());
    session = std::make_unique<HostSim::AddOnSession>(*host, KorvaneTest::LinkedEntries());
    ASSERT_TRUE(session->Start());
    ASSERT_EQ(HostSim::OpenSampleProject(host->Project(), root.string()), 0);
    HostSim::ResetRenderState();
    HostSim::RenderState().temporaryFolder = root / "temp";
    HostSim::RenderState().windowKind = HostWindowKind::Model3D;
    page = std::make_unique<HostSim::PageSession>(
        *host, [this](const std::string& line) { events.push_back(Parse(line)); });
    ASSERT_TRUE(page->Open(error)) << error;
    Line(R"({"op":"loaded"})");
  }
  void TearDown() override {
    page.reset();
    session.reset();
    SetBackendBaseUrlForTests("");
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
    HostSim::ResetRenderState();
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME"}) {
      if (saved.count(name)) {
        Platform::OS::SetEnv(name, saved[name].c_str());
      } else {
        Platform::OS::UnsetEnv(name);
      }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  void Line(const std::string& line) { ASSERT_TRUE(page->HandleLine(line)); }
  void Call(const std::string& function, const std::string& argJson, int id) {
    Line(R"({"op":"call","function":")" + function + R"(","arg":)" + argJson + R"(,"id":)" + std::to_string(id) + "}");
  }
  // Every line the page got so far, parsed.
  const std::vector<JsonValue>& Events() const { return events; }
  // Lets the host run until the page hears an extraction's outcome; answers the token
  // pull with `freshToken` when it comes. The page actions seen, as "action progress".
  std::vector<std::string> RunUntilOutcome(const std::string& freshToken = "") {
    std::vector<std::string> actions;
    // An extraction takes half a minute under ThreadSanitizer on a busy machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end) {
      for (; actionsRead < Events().size(); ++actionsRead) {
        const JsonValue event = events[actionsRead];
        const std::string kind = TextOf(event.Find("event"));
        if (kind == "script" && TextOf(event.Find("script")).find("getFirebaseToken") != std::string::npos &&
            !freshToken.empty()) {
          Call("onAuthToken", "\"" + freshToken + "\"", 90);
        }
        if (kind != "postMessage") continue;
        const JsonValue& data = event.MemberOrNull("data");
        std::string action = TextOf(data.Find("action"));
        const JsonValue& fields = data.MemberOrNull("data");
        EXPECT_EQ(TextOf(fields.Find("kind")), "view");
        if (const JsonValue* progress = fields.Find("progress")) action += " " + progress->ToString();
        if (const JsonValue* error = fields.Find("error")) action += " " + TextOf(error);
        actions.push_back(action);
        if (action == "extractionComplete" || action.rfind("extractionError", 0) == 0) {
          ++actionsRead;
          return actions;
        }
      }
      Line(R"({"op":"run","ms":50})");
    }
    ADD_FAILURE() << "no outcome reached the page";
    return actions;
  }
  // The answers to the page's calls since the last look.
  std::vector<std::string> TakeAnswers() {
    std::vector<std::string> answers;
    for (; answersRead < Events().size(); ++answersRead) {
      const JsonValue& event = events[answersRead];
      if (TextOf(event.Find("event")) == "answer") answers.push_back(event.Find("result")->ToString());
    }
    return answers;
  }
  void WriteSettings(const std::string& lines) {
    const fs::path file = root / "user" / "KorvaneAI" / "Archicad" / "settings.cfg";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << lines;
  }

  fs::path root;
  std::map<std::string, std::string> saved;
  std::unique_ptr<HostSim::SimHost> host;
  std::unique_ptr<HostSim::AddOnSession> session;
  std::vector<JsonValue> events;  // every line the page got, parsed
  std::unique_ptr<HostSim::PageSession> page;
  std::size_t actionsRead = 0;
  std::size_t answersRead = 0;
};

TEST_F(ExtractionEndToEnd, ThePageAndTheMenuExtractTheViewToTheBackend) {
  std::atomic<bool> refuseStaleToken{false};
  LoopbackHttpServer server([&](const ReceivedRequest& request) {
    return Answer(refuseStaleToken && request.Header("Authorization") == "Bearer tok" ? 401 : 200);
  });
  SetBackendBaseUrlForTests(server.Url(""));
  WriteSettings("highResLongEdge=1024\nincludeMask=false\n");

  // The page signs in and asks for one extraction with the mask; a second request while it
  // runs is refused.
  Call("onAuthToken", R"("tok")", 1);
  Call("requestExtract", R"("{\"includeMask\":true}")", 2);
  Call("requestExtract", R"("")", 3);
  EXPECT_EQ(TakeAnswers(), (std::vector<std::string>{"true", "true", "false"}));
  EXPECT_EQ(RunUntilOutcome(), (std::vector<std::string>{"extractionProgress 5", "extractionProgress 25",
                                                         "extractionProgress 60", "extractionComplete"}));
  ASSERT_EQ(server.Requests().size(), 1u);
  const JsonValue body = Parse(server.Requests()[0].body);
  // 800 x 600 ships 800, short of 1024: two tiles a side; the mask follows the picture.
  EXPECT_EQ(DataPictureSize(body, "viewport"), std::make_pair(1600, 1200));
  EXPECT_EQ(DataPictureSize(body, "mask"), std::make_pair(1600, 1200));
  EXPECT_EQ(TextOf(body.MemberOrNull("metadata").Find("viewName")), "Unnamed View");
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer tok");

  // The flag is free again: "Extract View" runs with the settings, here without the mask,
  // and a 401 is retried once with the token the page hands over.
  refuseStaleToken = true;
  ASSERT_EQ(host->Shell().ChooseMenuItem(kMainMenuStrings, 2), HostErr::NoError);
  EXPECT_EQ(RunUntilOutcome("fresh"), (std::vector<std::string>{"extractionProgress 5", "extractionProgress 35",
                                                                "extractionComplete"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[2].Header("Authorization"), "Bearer fresh");
  const JsonValue second = Parse(requests[2].body);
  EXPECT_TRUE(second.Find("mask")->IsNull());
  EXPECT_EQ(DataPictureSize(second, "viewport"), std::make_pair(1600, 1200));

  const auto reports = host->Shell().Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].text, "KOR\\VANE: an extraction is already in progress.");
  EXPECT_EQ(reports[1].text, "KOR\\VANE: upload complete. The new scene will appear in the panel.");
  EXPECT_EQ(reports[2].text, reports[1].text);
}

}  // namespace
}  // namespace Korvane
