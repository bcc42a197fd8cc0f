// The view extraction command against the simulated host and a loopback backend: what the
// upload carries, what the page and the host's report are told on every road, and the one
// busy flag.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "Capture/ImageOperations.h"
#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "Export/BackendAddress.h"
#include "Export/ExtractCommand.h"
#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"
#include "HostSim/Render/SimRender.h"
#include "LoopbackHttpServer.h"
#include "Platform/OS/Environment.h"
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

// Returned when a request is not accepted: one is running, no token is stored, or the delayed
// start gets no thread. Later failures come through the page and the host's report, after NoError
// was returned. Read as a signed 32-bit number it is -2130313215, the form in which error codes
// appear in the log. The cast is needed because the literal is unsigned and above the signed
// range.
constexpr GSErrCode kRefused = static_cast<GSErrCode>(0x81060001u);


// The upload's JSON body, read as the backend reads it.
struct ExtractionBody {
  // Text that does not parse raises nothing here. It leaves ok false, and a lookup that finds no
  // member then answers with its "missing" result.
  explicit ExtractionBody(const std::string& text) {
    JsonParseResult parsed = ParseJson(text, 16, false);
    ok = parsed.ok;
    value = std::move(parsed.value);
  }
  // A missing member and one that is not a string both give "(none)", so a comparison fails with a
  // readable value instead of following a null pointer. With inner given, the lookup goes one
  // level down, as in metadata and then viewName.
  std::string Text(std::string_view key, std::string_view inner = {}) const {
    const JsonValue* at = value.Find(key);
    if (at != nullptr && !inner.empty()) at = at->Find(inner);
    return at != nullptr && at->IsString() ? std::string(at->Text()) : "(none)";
  }
  // An absent or non-boolean flag gives nullopt, which does not equal false. A test that expects
  // false therefore also proves that the upload wrote the flag.
  std::optional<bool> Flag(std::string_view inner) const {
    const JsonValue* at = value.MemberOrNull("metadata").Find(inner);
    if (at == nullptr || !at->IsBool()) return std::nullopt;
    return at->AsBool();
  }
  // The member must be present and hold null; an upload that leaves mask out altogether does not
  // pass.
  bool MaskIsNull() const {
    const JsonValue* at = value.Find("mask");
    return at != nullptr && at->IsNull();
  }
  // The bytes of a data address with that prefix; empty when it has another.
  static std::vector<std::uint8_t> Data(const std::string& address, const std::string& prefix) {
    std::vector<std::uint8_t> bytes;
    if (address.rfind(prefix, 0) != 0 || !Base64Decode(std::string_view(address).substr(prefix.size()), bytes)) {
      return {};
    }
    return bytes;
  }
  // The size is read from the decoded JPEG itself, not from anything the upload says about it.
  // Width and height start at 0, and an address with another prefix supplies no bytes to read.
  std::pair<std::int32_t, std::int32_t> PictureSize() const {
    std::int32_t w = 0, h = 0;
    (void)ProbeJpegSize(Data(Text("viewport"), "data:image/jpeg;base64,"), w, h);
    return {w, h};
  }
  std::pair<std::int32_t, std::int32_t> MaskSize() const {
    std::int32_t w = 0, h = 0;
    (void)ReadImageSize(Data(Text("mask"), "data:image/png;base64,"), w, h);
    return {w, h};
  }

  bool ok = false;
  JsonValue value;
};

class ExtractCommandTest : public Testing::UploadCommandTest {
 protected:
  // The base runs first because it prepares the folder used below. The render state is reset
  // before its fields are set, as a reset would wipe the temporary folder and the window kind
  // again.
  void SetUp() override {
    UploadCommandTest::SetUp();
    HostSim::ResetRenderState();
    fs::create_directories(folder / "temp");
    Render().temporaryFolder = folder / "temp";
    Render().windowKind = HostWindowKind::Model3D;
    Settings::Instance().SetAuthToken("tok");
    options.highResLongEdge = 256;  // no tiling unless a test asks for it
    SetExtractPage(RecordingPage());
  }
  // Waiting comes first: an extraction still running would use the page, the address and the
  // thread starters that the next lines take away. The base is torn down last, after this class
  // has let go of what it set.
  void TearDown() override {
    EXPECT_TRUE(WaitIdle());
    MainThreadDispatcher::SetThreadStarter({});
    BackgroundJobs::Instance().SetThreadStarter({});
    SetExtractPage({});
    SetBackendBaseUrlForTests("");
    HostSim::ResetRenderState();
    UploadCommandTest::TearDown();
  }

  HostSim::SimRenderState& Render() { return HostSim::RenderState(); }
  bool WaitIdle() { return UploadCommandTest::WaitIdle(&ExtractionBusy); }
  // Starts an extraction against the server and waits for its outcome.
  void ExtractAgainst(const LoopbackHttpServer& server) {
    // An ASSERT that fails in here leaves this helper but not the test that called it, so callers
    // still check the number of requests before they index into them.
    SetBackendBaseUrlForTests(server.Url(""));
    ASSERT_EQ(RunExtractAndUpload(options), HostErr::NoError);
    ASSERT_TRUE(WaitIdle());
  }
  // Lets one test run several extractions and still compare the steps, page events and reports of
  // the latest one exactly.
  void Forget() {
    UploadCommandTest::Forget();
    steps.clear();
    pageEvents.clear();
  }
  // Counts occurrences rather than testing for presence, so a message logged twice fails a check
  // that expects 1.
  std::size_t LogCount(const std::string& part) const {
    const std::vector<std::uint8_t> bytes = ReadFileBytes((LogsFolder() / "korvane.log").string());
    const std::string text(bytes.begin(), bytes.end());
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Counts the files left in the folder the host saves its captures to. Zero after an extraction
  // means that the intermediate pictures were deleted.
  std::size_t TempFiles() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder / "temp")) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  ExtractOptions options;
};

TEST_F(ExtractCommandTest, ShipsTheTiledPictureAndItsMaskWithTheRecordsMetadata) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(200, "{\"ok\":true}"); });
  // The picture reaches 2048 by whole tiles: 2048 / 800 = 2.56, so three a side are taken, which
  // gives 3 x 800 = 2400 by 3 x 600 = 1800.
  options.highResLongEdge = 2048;  // 800 x 600 ships 800: three tiles a side
  ExtractAgainst(server);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/extractions-upload");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  const ExtractionBody body(requests[0].body);
  ASSERT_TRUE(body.ok);
  EXPECT_EQ(body.PictureSize(), std::make_pair(2400, 1800));
  EXPECT_EQ(body.MaskSize(), std::make_pair(2400, 1800));
  EXPECT_EQ(body.Text("source"), "ArchiCAD");
  EXPECT_EQ(body.Text("metadata", "viewName"), "Unnamed View");
  EXPECT_EQ(body.Text("metadata", "displayStyle"), "CurrentView");
  EXPECT_EQ(body.Flag("useCurrentViewSettings"), true);
  EXPECT_EQ(body.Flag("hasMask"), true);
  EXPECT_EQ(body.Text("metadata", "pluginVersion"), "1.3.5");
  const std::string timestamp = body.Text("metadata", "timestamp");
  // 28 characters fit 19 of date and time, a point, seven digits of a second and the Z. The last
  // four digits are zeros, so the time is precise to a millisecond and padded to the longer form.
  EXPECT_EQ(timestamp.size(), 28u) << timestamp;
  EXPECT_EQ(timestamp.substr(23), "0000Z");

  EXPECT_EQ(steps, (std::vector<std::string>{"5 Capturing 3D view", "25 Building selection mask", "60 Uploading"}));
  EXPECT_EQ(pageEvents, std::vector<std::string>{"complete"});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text, "KOR\\VANE: upload complete. The new scene will appear in the panel.");
  EXPECT_FALSE(Reports()[0].attention);
  // The mask is not captured in tiles. One 800x600 mask is enlarged by the whole factor 3, which
  // makes it match the stitched picture pixel for pixel.
  EXPECT_EQ(LogCount("RatioMask: NN-upscaled x3 onto the stitched beauty canvas (2400x1800)"), 1u);
  EXPECT_EQ(LogCount("ExtractCommand: upload outcome=Ok status=200"), 1u);
  EXPECT_EQ(TempFiles(), 0u);
  EXPECT_EQ(Render().calls["redraw"], 4);  // two captures, the highlight cleared, after the capture
}

TEST_F(ExtractCommandTest, WithoutTheMaskTheMetadataIsPassedOnAndProgressGoesToThirtyFive) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(204); });
  options.includeMask = false;
  // The quotes must be escaped in the JSON; the check below reads the style back and expects the
  // same text.
  options.displayStyle = "Sketch \"B\"";
  options.useCurrentViewSettings = false;
  ExtractAgainst(server);
  ASSERT_EQ(server.Requests().size(), 1u);
  const ExtractionBody body(server.Requests()[0].body);
  EXPECT_TRUE(body.MaskIsNull());
  EXPECT_EQ(body.Flag("hasMask"), false);
  EXPECT_EQ(body.Text("metadata", "displayStyle"), "Sketch \"B\"");
  EXPECT_EQ(body.Flag("useCurrentViewSettings"), false);
  EXPECT_EQ(body.PictureSize(), std::make_pair(800, 600));
  // The step at 25 is left out and the upload starts at 35 instead of 60, because no mask is
  // built.
  EXPECT_EQ(steps, (std::vector<std::string>{"5 Capturing 3D view", "35 Uploading"}));
  // Without a mask the user's view is not highlighted at any moment.
  EXPECT_EQ(Render().calls["setElementHighlight"], 0);
}

TEST_F(ExtractCommandTest, AFixedAspectOnAScaledDisplayCropsThePictureAndTheMaskAlike) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(200); });
  // The window still reports 800x600, but the saved picture has 1600x1200 pixels. A crop worked
  // out in window units would cover a quarter of the intended area, so it has to be worked out
  // again from the JPEG's own size.
  Render().displayScale = 2.0;
  Render().rendering.scaleType = 1;
  // Just the ratio of these two numbers counts: the result is 1600x900, not 1920x1080.
  Render().rendering.hSize = 1920;
  Render().rendering.vSize = 1080;
  options.debugDump = true;
  ExtractAgainst(server);
  ASSERT_EQ(server.Requests().size(), 1u);
  const ExtractionBody body(server.Requests()[0].body);
  EXPECT_EQ(body.PictureSize(), std::make_pair(1600, 900));
  EXPECT_EQ(body.MaskSize(), std::make_pair(1600, 900));
  EXPECT_EQ(LogCount("ExtractCommand: capture canvas 800x600 but saved JPEG is 1600x1200 (window-units vs raster "
                     "mismatch - display scaling?); safe-frame crop recomputed on the JPEG size"),
            1u);
  // At 16:9 a width of 1600 gives a height of 1600 x 9 / 16 = 900. The 300 rows left over are
  // split evenly, so the crop starts at row 150.
  EXPECT_EQ(LogCount("ExtractCommand: safe-frame crop applied: 1600x1200 -> 1600x900 at (0,150)"), 1u);
  EXPECT_EQ(LogCount("ExtractCommand: Korvane DIAG: expected=1600x900 (safe-frame crop), uploaded JPEG=1600x900"), 1u);
  // The debug copies are what went up.
  EXPECT_EQ(ReadFileBytes((LogsFolder() / "last_extract.jpg").string()),
            ExtractionBody::Data(body.Text("viewport"), "data:image/jpeg;base64,"));
  EXPECT_EQ(ReadFileBytes((LogsFolder() / "last_mask.png").string()),
            ExtractionBody::Data(body.Text("mask"), "data:image/png;base64,"));
}

TEST_F(ExtractCommandTest, AMaskWithAlmostNothingOnItIsNotSent) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(200); });
  Render().window.xRatio = Render().window.yRatio = 0.05;  // the house is a few pixels
  ExtractAgainst(server);
  ASSERT_EQ(server.Requests().size(), 1u);
  const ExtractionBody body(server.Requests()[0].body);
  EXPECT_TRUE(body.MaskIsNull());
  EXPECT_EQ(body.Flag("hasMask"), false);
  EXPECT_EQ(LogCount("ExtractCommand: mask effectively blank (0%); uploading beauty only"), 1u);
  // The mask was built and then dropped, so progress went through the mask step and the upload
  // starts at 60, not at 35 as it does when no mask is asked for.
  EXPECT_EQ(steps.back(), "60 Uploading");
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(ExtractCommandTest, WhatGoesWrongAfterTheCaptureIsLoggedAndThePictureStillGoesUp) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool hasMask;
    std::vector<std::string> lines;
  };
  // Each case breaks one step that follows the picture's capture. The extraction must go on with
  // what it has, log the given lines once and end as a success; hasMask says whether the mask
  // survives the failure.
  const Case cases[] = {
      {"the safe-frame crop cannot decode the picture",
       [this] {
         Render().rendering.scaleType = 1;
         Render().rendering.hSize = 16;
         Render().rendering.vSize = 9;
         // The frame header still gives the size, but names one component fewer than it holds.
         Render().alterSavedFile = [](std::vector<std::uint8_t>& bytes) {
           // Looks for the baseline frame header, marker FF C0. Its component count lies 9 bytes
           // after the marker's start: 2 for the marker, 2 for the length, 1 for the precision and
           // 2 each for height and width. The test on the first byte leaves a PNG alone, and i +
           // 10 keeps the access inside the file.
           for (std::size_t i = 2; bytes.size() > 12 && bytes[0] == 0xFF && i + 10 < bytes.size(); ++i) {
             if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
               bytes[i + 9] = 2;
               return;
             }
           }
         };
       },
       true,
       {"ExtractCommand: safe-frame crop failed; uploading the uncropped capture (mask stays uncropped for alignment)",
        "ExtractCommand: Korvane DIAG: expected=800x600 (3D window), uploaded JPEG=800x600"}},
      {"the mask's capture throws",
       [this] {
         Render().duringSave = [this] {
           // The highlight is on just for the mask's capture, so the picture is saved normally and
           // the exception strikes the second save.
           if (Render().highlightOn) throw std::runtime_error("the renderer gave up");
         };
       },
       false, {"ExtractCommand: mask render threw; uploading beauty only"}},
      {"the redraw after the capture fails", [this] { Render().fails["redraw"] = HostErr::GeneralError; }, true,
       {"ExtractCommand: post-capture View_Redraw failed, err=-2130313215"}},
  };
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(200); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    // The reset drops what the previous case arranged, and with it the fixture's folder and window
    // kind. Both are set again before arrange runs, so that a case can override them.
    HostSim::ResetRenderState();
    Render().temporaryFolder = folder / "temp";
    Render().windowKind = HostWindowKind::Model3D;
    c.arrange();
    // One server serves the whole table and keeps its requests, so the new one is recognised by
    // the count going up by one.
    const std::size_t before = server.Requests().size();
    ExtractAgainst(server);
    ASSERT_EQ(server.Requests().size(), before + 1);
    const ExtractionBody body(server.Requests().back().body);
    EXPECT_EQ(body.PictureSize(), std::make_pair(800, 600));
    EXPECT_EQ(body.Flag("hasMask"), c.hasMask);
    if (c.hasMask) {
      EXPECT_EQ(body.MaskSize(), std::make_pair(800, 600));
    }
    for (const std::string& line : c.lines) EXPECT_EQ(LogCount(line), 1u) << line;
    EXPECT_EQ(steps.back(), "60 Uploading");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, "KOR\\VANE: upload complete. The new scene will appear in the panel.");
    // Must also hold after the mask's capture threw; otherwise the user would be left with a
    // highlighted view.
    EXPECT_FALSE(Render().highlightOn);
    EXPECT_EQ(TempFiles(), 0u);
  }
}

TEST_F(ExtractCommandTest, EachOutcomeReachesThePageAndTheHostWithItsText) {
  struct Case {
    Reply reply;
    bool closedPort;
    std::string text;
    bool attention;
  };
  // The two 400 answers show that the body matters: "bad aspect ratio" earns its own advice, while
  // "Aspect" gets the general text with the status. With closedPort set, the reply in that row is
  // not used.
  const Case cases[] = {
      {Answer(403), false, "KOR\\VANE: upload forbidden (403). Please contact support.", false},
      {Answer(400, "{\"error\":\"bad aspect ratio\"}"), false,
       "KOR\\VANE: the captured image aspect ratio is out of range. Try a different 3D view.", false},
      {Answer(400, "{\"error\":\"Aspect\"}"), false, "KOR\\VANE: upload failed (HTTP 400).", false},
      {Answer(500), false, "KOR\\VANE: upload failed (HTTP 500).", false},
      {Answer(200), true, "KOR\\VANE: network error during upload. Check your connection and try again.", false},
  };
  options.includeMask = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Forget();
    LoopbackHttpServer server([&c](const ReceivedRequest&) { return c.reply; });
    // Nothing listens on a closed port, so the connection itself fails and there is no HTTP status
    // to report.
    SetBackendBaseUrlForTests(c.closedPort ? "http://127.0.0.1:" + std::to_string(Testing::ClosedLoopbackPort())
                                           : server.Url(""));
    ASSERT_EQ(RunExtractAndUpload(options), HostErr::NoError);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, c.text);
    // The panel is visible, ready and signed in: it shows the failure, the host stays quiet.
    EXPECT_EQ(Reports()[0].attention, c.attention);
    EXPECT_EQ(pageEvents, std::vector<std::string>{"error " + c.text});
  }
  // Without a panel that can show it, the host's report must be noticed.
  Forget();
  state.pageReady = false;
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(503); });
  ExtractAgainst(server);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].attention);
}

TEST_F(ExtractCommandTest, A401IsRetriedOnceWithTheTokenThePageHandsOver) {
  // Accepts one token and answers 401 to anything else, so the outcome depends on whether the
  // command fetched a new token before its second try.
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    return request.Header("Authorization") == "Bearer fresh" ? Answer(200) : Answer(401);
  });
  options.includeMask = false;
  Settings::Instance().SetAuthToken("stale");
  pulledToken = "fresh";
  ExtractAgainst(server);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer stale");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer fresh");
  // The retry sends the same bytes under a new header; the view is not captured again.
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(pageEvents, (std::vector<std::string>{"pull", "complete"}));
  EXPECT_EQ(LogCount("ExtractCommand: 401 retry picked up a freshly pulled auth token"), 1u);

  // A page that hands over nothing: the sign-in text, which the host shows too.
  Forget();
  pulledToken.clear();
  // The stored token is made stale again so that the next upload starts with a 401 like the first
  // one.
  Settings::Instance().SetAuthToken("stale");
  ExtractAgainst(server);
  // Two requests came from the first half and one from this one: when the page has no token to
  // give, nothing is sent a second time.
  EXPECT_EQ(server.Requests().size(), 3u);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].text,
            "KOR\\VANE: upload rejected - you are not signed in. Sign in via the Korvane panel and try again.");
  EXPECT_TRUE(Reports()[0].attention);
}

TEST_F(ExtractCommandTest, ASecondRequestWhileOneRunsIsRefusedAndTheFlagIsFreeAfterTheOutcome) {
  // The backend holds its answer until the test lets it go.
  std::atomic<bool> arrived{false};
  std::atomic<bool> release{false};
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    arrived = true;
    // The wait ends after 2000 x 5 ms = 10 s at the latest, so a check that leaves the test early
    // does not block the server's thread for good.
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Answer(200);
  });
  SetBackendBaseUrlForTests(server.Url(""));
  ASSERT_EQ(RunExtractAndUpload(options), HostErr::NoError);
  EXPECT_EQ(RunExtractAndUpload(options), kRefused);  // still capturing
  // The capture runs from the main thread's queue, which nobody else empties here. Without Drain
  // the upload would not start and arrived would stay false.
  while (!arrived) {
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(RunExtractAndUpload(options), kRefused);  // uploading
  const auto reports = Reports();
  // Both reports come from the refused calls; the running extraction has not reported yet, since
  // its answer is still held back.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "KOR\\VANE: an extraction is already in progress.");
  EXPECT_TRUE(reports[0].attention);
  EXPECT_EQ(reports[1].text, reports[0].text);
  release = true;
  ASSERT_TRUE(WaitIdle());
  // The two refused calls sent nothing, and they did not disturb the upload that was running.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RunExtractAndUpload(options), HostErr::NoError);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ExtractCommandTest, AnExtractionThatEndsEarlyTellsWhyAndFreesTheFlag) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    GSErrCode result;
    std::string text;
    bool attention;
  };
  // The returned code tells just whether the request was accepted. A missing token or a missing
  // thread for the delayed start is known at once and returns kRefused; a wrong window or a failed
  // save shows up later, so the call has already returned NoError.
  const Case cases[] = {
      {"no sign-in token", [] { Settings::Instance().ClearAuthToken(); }, kRefused,
       "KOR\\VANE: please sign in via the Korvane panel before extracting.", true},
      {"a plan in front", [this] { Render().windowKind = HostWindowKind::FloorPlan; }, HostErr::NoError,
       "KOR\\VANE: please open a 3D view before extracting.", false},
      {"the host's save fails after writing", [this] { Render().saveFailsAfterWriting = HostErr::GeneralError; },
       HostErr::NoError, "KOR\\VANE: could not capture the 3D view.", false},
      {"the host answers the save but writes nothing", [this] { Render().saveWritesNothing = true; },
       HostErr::NoError, "KOR\\VANE: failed to read the captured image.", false},
      {"no thread for the delayed start",
       [] {
         // Throws what std::thread itself throws when the system has no thread to give. The next
         // case throws bad_alloc instead, to show that the handling does not depend on the
         // exception's type.
         MainThreadDispatcher::SetThreadStarter([](std::function<void()>) -> std::thread {
           throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         });
       },
       kRefused, "KOR\\VANE: could not capture the 3D view.", false},
      {"the delayed start's thread fails otherwise",
       [] { MainThreadDispatcher::SetThreadStarter([](std::function<void()>) -> std::thread { throw std::bad_alloc(); }); },
       kRefused, "KOR\\VANE: could not capture the 3D view.", false},
      {"no thread for the upload",
       [] {
         // The capture has succeeded by then, so the failure counts as an upload failure. No
         // answer exists, hence HTTP 0 in the text.
         BackgroundJobs::Instance().SetThreadStarter([](std::function<void()>) -> std::thread {
           throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         });
       },
       HostErr::NoError, "KOR\\VANE: upload failed (HTTP 0).", false},
  };
  LoopbackHttpServer server([](const ReceivedRequest&) { return Answer(200); });
  SetBackendBaseUrlForTests(server.Url(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    // The first case removes the token, so it is stored again before each case.
    Settings::Instance().SetAuthToken("tok");
    c.arrange();
    EXPECT_EQ(RunExtractAndUpload(options), c.result);
    // The outcome must be in before the starters are put back below, because some cases fail after
    // the call has returned.
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(ExtractionBusy());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text, c.text);
    EXPECT_EQ(Reports()[0].attention, c.attention);
    EXPECT_EQ(pageEvents, std::vector<std::string>{"error " + c.text});
    EXPECT_EQ(TempFiles(), 0u);
    // An empty function takes the replaced starter away. The lines below undo the rest by hand, so
    // that each case differs from a working setup in one point.
    MainThreadDispatcher::SetThreadStarter({});
    BackgroundJobs::Instance().SetThreadStarter({});
    Render().windowKind = HostWindowKind::Model3D;
    Render().saveFailsAfterWriting = 0;
    Render().saveWritesNothing = false;
  }
  // None of these endings reached the server, although it was running and reachable in every case.
  EXPECT_TRUE(server.Requests().empty());
  // The flag was given back every time: the next request is accepted.
  EXPECT_EQ(RunExtractAndUpload(options), HostErr::NoError);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace Korvane
