#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "Export/Uploader.h"
#include "Foundation/ParseJson.h"
#include "LoopbackHttpServer.h"
#include "Platform/OS/Environment.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"

namespace Korvane {
namespace {

using Testing::LoopbackHttpServer;
using Testing::ReceivedRequest;
using Testing::Reply;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// korvane.log in a private folder for each test, so that log lines can be read back; no
// proxy for the loopback address.
class UploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvane-uploader-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    Remember("APPDATA");
    Remember("no_proxy");
    Platform::OS::SetEnv("APPDATA", root_.string().c_str());
    Platform::OS::SetEnv("no_proxy", "127.0.0.1");
    Logger::Instance().Close();
    ASSERT_TRUE(Logger::Instance().EnsureOpen());
  }
  void TearDown() override {
    Logger::Instance().Close();
    for (const auto& [name, value] : saved_) {
      if (value.has_value()) Platform::OS::SetEnv(name.c_str(), value->c_str());
      else Platform::OS::UnsetEnv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Log() const {
    std::ifstream in(Logger::Instance().FilePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Remember(const char* name) {
    const char* value = Platform::OS::GetEnv(name);
    saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UploaderRules, ClassifiesByStatusAndBody) {
  struct Case {
    std::int32_t status;
    const char* body;
    bool got;
    UploadOutcome outcome;
  } const cases[] = {
      {200, "", true, UploadOutcome::Ok},          {204, "", true, UploadOutcome::Ok},
      {299, "", true, UploadOutcome::Ok},          {300, "", true, UploadOutcome::Other},
      {199, "", true, UploadOutcome::Other},       {404, "", true, UploadOutcome::Other},
      {401, "", true, UploadOutcome::Auth},        {403, "", true, UploadOutcome::Forbidden},
      {400, "bad aspect ratio", true, UploadOutcome::AspectRatio},
      {400, "{\"error\":\"Aspect\"}", true, UploadOutcome::Other},
      {401, "aspect", true, UploadOutcome::Auth},  {400, "", true, UploadOutcome::Other},
      {200, "", false, UploadOutcome::Network},    {0, "", false, UploadOutcome::Network},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uploader::ClassifyStatus(c.status, c.body, c.got), c.outcome) << c.status << " " << c.body;
  }
}

TEST(UploaderRules, SplitsAddresses) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    const char* path;
    std::int32_t port;
    bool https;
  } const cases[] = {
      {"https://api.example.test", true, "api.example.test", "/", 443, true},
      {"http://api.example.test/v1/upload?id=7&x=%20", true, "api.example.test", "/v1/upload?id=7&x=%20", 80, false},
      {"HTTPS://Host.test:8443/a/../b", true, "Host.test", "/a/../b", 8443, true},
      {"http://[::1]:9/p#frag", true, "[::1]", "/p", 9, false},
      {"http://user:secret@host.test/x", true, "host.test", "/x", 80, false},
      {"ftp://host.test/file", false, "", "", 0, false},
      {"host.test/no-scheme", false, "", "", 0, false},
      {"http:///no-host", false, "", "", 0, false},
      {"http://?q", false, "", "", 0, false},
      {"http://host.test:0/", false, "", "", 0, false},
      {"http://host.test:99999/", false, "", "", 0, false},
      {"http://host.test/a b", false, "", "", 0, false},
      {"http://host.test/a\r\nX-Evil: 1", false, "", "", 0, false},
      {"", false, "", "", 0, false},
  };
  for (const Case& c : cases) {
    Platform::Http::UrlParts parts;
    ASSERT_EQ(Uploader::CrackUrl(c.url, parts), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.pathAndQuery, c.path) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.https, c.https) << c.url;
  }
}

TEST(UploaderRules, GrowsTheSendTimeOutWithTheBody) {
  EXPECT_EQ(Uploader::TimeoutForBody(0), 30000);
  EXPECT_EQ(Uploader::TimeoutForBody(65535), 30999);
  EXPECT_EQ(Uploader::TimeoutForBody(1048576), 46000);
  EXPECT_EQ(Uploader::TimeoutForBody(100ull * 1048576), 1630000);
  EXPECT_EQ(Uploader::TimeoutForBody(200ull * 1048576), 1800000);
  EXPECT_EQ(Uploader::TimeoutForBody(~0ull), 1800000);
  const Platform::Http::Timeouts limits = Uploader::UploadTimeouts(1048576);
  EXPECT_EQ(limits.resolveMs, 15000);
  EXPECT_EQ(limits.connectMs, 15000);
  EXPECT_EQ(limits.sendMs, 46000);
  EXPECT_EQ(limits.receiveMs, 60000);
  // The whole exchange leaves every phase its own limit: an answer may still take its 60 s
  // after the body went out.
  EXPECT_EQ(limits.totalMs, 15000 + 15000 + 46000 + 60000);
}

TEST(UploaderRules, WritesTextsAsTheBackendReadsThem) {
  EXPECT_EQ(Uploader::JsonEscape("a\"b\\c\b\t\n\f\r\x01\x1b\x7f\xc3\xa9"),
            "a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001b\x7f\xc3\xa9");
  const std::string bytes = "any carnal pleas";
  EXPECT_EQ(Uploader::Base64(Bytes(bytes), bytes.size()), "YW55IGNhcm5hbCBwbGVhcw==");
  EXPECT_EQ(Uploader::Base64(nullptr, 0), "");
  EXPECT_TRUE(std::regex_match(Uploader::IsoTimestamp(),
                               std::regex(R"(20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}0000Z)")));
}

TEST_F(UploaderTest, SortsLoopbackAnswersIntoOutcomes) {
  struct Case {
    int status;
    std::string body;
    UploadOutcome outcome;
  } const cases[] = {
      {200, "{\"ok\":true}", UploadOutcome::Ok},
      {204, "", UploadOutcome::Ok},
      {302, "moved", UploadOutcome::Other},  // not followed
      {401, "expired", UploadOutcome::Auth},
      {403, "no", UploadOutcome::Forbidden},
      {400, "{\"error\":\"bad aspect ratio\"}", UploadOutcome::AspectRatio},
      {400, "Aspect", UploadOutcome::Other},
      {500, std::string("bin\0ary", 7), UploadOutcome::Other},
  };
  std::size_t next = 0;
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    const Case& c = cases[next++];
    Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    if (c.status == 302) reply.extraHeaders.push_back("Location: /elsewhere");
    return reply;
  });
  ASSERT_NE(server.Port(), 0);
  for (const Case& c : cases) {
    const UploadResult result = Uploader::SendRequest("POST", server.Url("/x"), "", "application/json", Bytes("{}"), 2, {});
    EXPECT_EQ(result.outcome, c.outcome) << c.status;
    EXPECT_EQ(result.httpStatus, c.status);
    EXPECT_EQ(result.body, c.body) << c.status;
  }
  EXPECT_EQ(server.Requests().size(), std::size(cases));
  EXPECT_EQ(server.Requests().back().target, "/x");
}

TEST_F(UploaderTest, ReportsNoResponseAsNetwork) {
  const std::string url = "http://127.0.0.1:" + std::to_string(Testing::ClosedLoopbackPort()) + "/x";
  const UploadResult refused = Uploader::SendRequest("POST", url, "t", "application/json", Bytes("{}"), 2, {});
  EXPECT_EQ(refused.outcome, UploadOutcome::Network);
  EXPECT_EQ(refused.httpStatus, 0);
  EXPECT_EQ(refused.body, "");

  const UploadResult unparsable = Uploader::SendRequest("POST", "not an address", "t", "application/json", nullptr, 0, {});
  EXPECT_EQ(unparsable.outcome, UploadOutcome::Network);
  EXPECT_NE(Log().find("[ERROR] Uploader: failed to parse endpoint URL"), std::string::npos);
}

TEST_F(UploaderTest, SendsTheHeadersPathAndBodyAsGiven) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  const std::string body("\x00\x01 binary \xff body", 15);
  ASSERT_EQ(Uploader::SendRequest("POST", server.Url(), "tok-123", "application/json", Bytes(body), body.size(), {})
                .outcome,
            UploadOutcome::Ok);
  ASSERT_EQ(Uploader::SendRequest("PUT", server.Url("/up/load?sig=a%2Fb&x=1#part"), "", "model/gltf-binary",
                                  Bytes(body), body.size(), {})
                .outcome,
            UploadOutcome::Ok);
  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);

  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(requests[0].Header("User-Agent"), "KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)");
  EXPECT_EQ(requests[0].Header("Content-Length"), "15");
  EXPECT_EQ(requests[0].body, body);

  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/up/load?sig=a%2Fb&x=1");
  EXPECT_EQ(requests[1].Header("Content-Type"), "model/gltf-binary");
  EXPECT_EQ(requests[1].Count("Authorization"), 0);
  EXPECT_EQ(requests[1].body, body);
  for (const ReceivedRequest& request : requests) {
    EXPECT_EQ(request.Count("Content-Type"), 1);
    EXPECT_EQ(request.Count("Expect"), 0);
  }
}

TEST_F(UploaderTest, RefusesHeaderValuesWithLineBreaks) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  const UploadResult result =
      Uploader::SendRequest("POST", server.Url(), "tok\r\nX-Admin: 1", "application/json", Bytes("{}"), 2, {});
  EXPECT_EQ(result.outcome, UploadOutcome::Network);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(Log().find("Uploader: request not sent: a header value holds a line break"), std::string::npos);
  EXPECT_EQ(Log().find("X-Admin"), std::string::npos);
}

TEST_F(UploaderTest, RetriesOnceAfter401OnlyWithANewToken) {
  struct Case {
    const char* what;
    std::vector<int> statuses;  // the server's answers in turn
    std::string fresh;          // what the refresh callback returns
    bool hasRefresh;
    std::size_t requests;
    UploadOutcome outcome;
  } const cases[] = {
      {"no refresh callback", {401}, "", false, 1, UploadOutcome::Auth},
      {"same token", {401}, "old-token", true, 1, UploadOutcome::Auth},
      {"empty token", {401}, "", true, 1, UploadOutcome::Auth},
      {"new token accepted", {401, 200}, "new-token", true, 2, UploadOutcome::Ok},
      {"new token refused too", {401, 401, 200}, "new-token", true, 2, UploadOutcome::Auth},
      {"other failure is not retried", {403, 200}, "new-token", true, 1, UploadOutcome::Forbidden},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    LoopbackHttpServer server([&](const ReceivedRequest&) {
      Reply reply;
      reply.status = c.statuses[std::min(next++, c.statuses.size() - 1)];
      return reply;
    });
    int refreshCalls = 0;
    Uploader::Refresh refresh;
    if (c.hasRefresh) refresh = [&](std::stop_token) { ++refreshCalls; return c.fresh; };
    const UploadResult result = Uploader::PostJson(server.Url("/begin"), "old-token", "{\"a\":1}", refresh);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    const std::vector<ReceivedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), c.requests) << c.what;
    EXPECT_EQ(refreshCalls, c.hasRefresh && c.statuses[0] == 401 ? 1 : 0) << c.what;
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer old-token") << c.what;
    if (c.requests == 2) {
      EXPECT_EQ(requests[1].Header("Authorization"), "Bearer new-token") << c.what;
      EXPECT_EQ(requests[1].body, "{\"a\":1}") << c.what;
      EXPECT_EQ(requests[1].Header("Content-Type"), "application/json") << c.what;
    }
  }
  const std::string log = Log();
  EXPECT_NE(log.find("[INFO ] Uploader: 401 received, retrying once with refreshed token"), std::string::npos);
  EXPECT_EQ(log.find("old-token"), std::string::npos);
  EXPECT_EQ(log.find("new-token"), std::string::npos);
}

TEST_F(UploaderTest, PutsInSlicesWithProgress) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  std::string body(3 * Uploader::kSliceBytes + 1000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 % 251);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  const UploadResult result = Uploader::Put(server.Url("/glb"), "model/gltf-binary", Bytes(body), body.size(),
                                            [&](std::uint64_t sent, std::uint64_t total) { calls.emplace_back(sent, total); });
  EXPECT_EQ(result.outcome, UploadOutcome::Ok);
  const std::uint64_t total = body.size();
  const std::uint64_t slice = Uploader::kSliceBytes;
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                       {slice, total}, {2 * slice, total}, {3 * slice, total}, {total, total}}));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].body, body);
  EXPECT_EQ(server.Requests()[0].Count("Authorization"), 0);
}

TEST_F(UploaderTest, StopsASlicedBodyThatOutrunsTheDeadline) {
  // The server reads slowly but steadily, so no single write stalls; only a deadline ends
  // the send: that of the whole exchange, or the send limit over all the slices.
  struct Case {
    const char* what;
    Platform::Http::Timeouts limits;
  } const cases[] = {
      {"whole exchange", {1000, 1000, 5000, 5000, 400}},
      {"all the slices", {1000, 1000, 400, 5000, 60000}},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([](const ReceivedRequest&) {
      Reply reply;
      reply.bodyReadPauseMs = 5;
      return reply;
    });
    const std::string body(64u << 20, 'g');
    int progressCalls = 0;
    const Clock::time_point start = Clock::now();
    const UploadResult result = Uploader::SendRequestWithin(
        "PUT", server.Url("/glb"), "", "model/gltf-binary", Bytes(body), body.size(),
        [&](std::uint64_t, std::uint64_t) { ++progressCalls; }, c.limits);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.what;
    EXPECT_EQ(result.outcome, UploadOutcome::Network) << c.what;
    EXPECT_EQ(result.httpStatus, 0) << c.what;
    EXPECT_GT(progressCalls, 0) << c.what;
    EXPECT_LT(std::uint64_t(progressCalls), body.size() / Uploader::kSliceBytes) << c.what;
  }
  const std::string log = Log();
  const std::string line = "[ERROR] Uploader: body send exceeded its time limit";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(line, first + 1), std::string::npos);
}

TEST_F(UploaderTest, AnAnswerThatTricklesPastTheDeadlineIsATimeOut) {
  // Every byte comes well within the stall limits, and the status line at once; the whole
  // answer takes about 3 s.
  LoopbackHttpServer server([](const ReceivedRequest&) {
    Reply reply;
    reply.body = "{\"model_id\":\"m\"}";
    reply.tricklePauseMs = 40;
    return reply;
  });
  const Clock::time_point start = Clock::now();
  const UploadResult result = Uploader::SendRequestWithin("POST", server.Url("/begin"), "", "application/json",
                                                          Bytes("{}"), 2, {}, Platform::Http::Timeouts{1000, 1000, 1000, 1000, 1000});
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.outcome, UploadOutcome::Network);
  EXPECT_EQ(result.httpStatus, 0);
  EXPECT_EQ(result.body, "");
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_NE(Log().find("[ERROR] Uploader: the answer did not come within the time limit"), std::string::npos);
}

TEST_F(UploaderTest, RefusesAnAnswerOverOneMebibyteWithoutReadingIt) {
  constexpr std::uint64_t kHuge = 600ull << 20;
  struct Case {
    const char* what;
    std::uint64_t bytes;
    bool chunked;
    UploadOutcome outcome;
    const char* body;
  } const cases[] = {
      {"announced", kHuge, false, UploadOutcome::Other,
       "The server's answer was refused: the answer announces 629145600 bytes, more than the 1048576 allowed."},
      {"chunked", kHuge, true, UploadOutcome::Other,
       "The server's answer was refused: the answer runs past the 1048576 bytes allowed."},
      {"exactly the cap", Uploader::kMaxAnswerBytes, true, UploadOutcome::Ok, nullptr},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([&](const ReceivedRequest&) {
      Reply reply;
      reply.lazyBodyBytes = c.bytes;
      reply.chunked = c.chunked;
      return reply;
    });
    const Clock::time_point start = Clock::now();
    const UploadResult result = Uploader::PostJson(server.Url("/begin"), "t", "{}", {});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    if (c.body != nullptr) {
      EXPECT_EQ(result.body, c.body) << c.what;
      EXPECT_EQ(result.httpStatus, 0) << c.what;
      EXPECT_LT(server.AnswerBytesSent(), 64ull << 20) << c.what;  // nowhere near all of it
    } else {
      EXPECT_EQ(result.body.size(), c.bytes) << c.what;
    }
  }
  EXPECT_NE(Log().find("[ERROR] Uploader: answer refused: the answer announces 629145600 bytes"), std::string::npos);
}

TEST_F(UploaderTest, GivesUpOnAStalledSendOrASilentServer) {
  struct Case {
    const char* what;
    Reply reply;
    std::size_t bodyBytes;
    Platform::Http::Timeouts limits;
  };
  Reply silent;
  silent.silent = true;
  Reply deaf;
  deaf.readNoBody = true;
  const Case cases[] = {
      {"no answer after the body", silent, 100, {1000, 1000, 1000, 500}},
      {"body never read", deaf, 64u << 20, {1000, 1000, 500, 1000}},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([&](const ReceivedRequest&) { return c.reply; });
    const std::string body(c.bodyBytes, 'b');
    const Clock::time_point start = Clock::now();
    const UploadResult result = Uploader::SendRequestWithin("POST", server.Url("/x"), "", "application/json",
                                                            Bytes(body), body.size(), {}, c.limits);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.outcome, UploadOutcome::Network) << c.what;
    EXPECT_EQ(result.httpStatus, 0) << c.what;
    EXPECT_GE(took, std::chrono::milliseconds(400)) << c.what;
    EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
  }
}

TEST(UploaderExtraction, WritesTheBodyMembersInOrder) {
  ExtractionUpload upload;
  upload.imageBytes = {'j', 'p', 'g'};
  upload.viewName = "";
  upload.displayStyle = "Hidden\tLine";
  upload.useCurrentViewSettings = false;
  std::string body;
  ASSERT_TRUE(Uploader::BuildExtractionBody(upload, body));
  const std::regex shape(
      R"(\{"viewport":"data:image/jpeg;base64,anBn","mask":null,"source":"ArchiCAD","metadata":\{"viewName":"Unnamed View","displayStyle":"Hidden\\tLine","useCurrentViewSettings":false,"hasMask":false,"pluginVersion":"1\.3\.5","timestamp":"[0-9T:.-]{23}0000Z"\}\})");
  EXPECT_TRUE(std::regex_match(body, shape)) << body;
  EXPECT_TRUE(ParseJson(body, 4, false).ok);

  // The has-mask flag without mask bytes writes no mask either.
  upload.hasMask = true;
  ASSERT_TRUE(Uploader::BuildExtractionBody(upload, body));
  EXPECT_NE(body.find("\"mask\":null"), std::string::npos);
  EXPECT_NE(body.find("\"hasMask\":false"), std::string::npos);

  upload.maskBytes = {'p', 'n', 'g', '!'};
  upload.viewName = "Level \"1\"";
  ASSERT_TRUE(Uploader::BuildExtractionBody(upload, body));
  const JsonParseResult parsed = ParseJson(body, 4, false);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.value.Find("mask")->Text(), "data:image/png;base64,cG5nIQ==");
  EXPECT_TRUE(parsed.value.Find("metadata")->Find("hasMask")->AsBool());
  EXPECT_EQ(parsed.value.Find("metadata")->Find("viewName")->Text(), "Level \"1\"");
}

TEST(UploaderExtraction, CapsEachBase64TextAt10MiB) {
  // 7864320 bytes encode to exactly 10485760 characters; the next byte adds four.
  const std::size_t atCap = Uploader::kMaxBase64Chars / 4 * 3;
  ExtractionUpload upload;
  upload.imageBytes.assign(atCap, 0xAB);
  std::string body;
  ASSERT_TRUE(Uploader::BuildExtractionBody(upload, body));
  EXPECT_EQ(Uploader::Base64(upload.imageBytes.data(), atCap).size(), Uploader::kMaxBase64Chars);
  EXPECT_LE(body.size(), Uploader::kMaxBase64Chars + 512);

  upload.imageBytes.push_back(0);
  EXPECT_FALSE(Uploader::BuildExtractionBody(upload, body));

  upload.imageBytes.assign(3, 1);
  upload.hasMask = true;
  upload.maskBytes.assign(atCap + 1, 0xCD);
  EXPECT_FALSE(Uploader::BuildExtractionBody(upload, body));
}

TEST_F(UploaderTest, UploadsAnExtractionAsAJobAndAnswersOnTheMainThread) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    Reply reply;
    reply.body = "{\"id\":\"e1\"}";
    return reply;
  });
  ExtractionUpload upload;
  upload.imageBytes = {1, 2, 3};
  std::optional<UploadResult> seen;
  std::thread::id thread;
  Uploader::UploadExtraction(
      server.Url("/extractions-upload"), "tok", std::move(upload),
      [&](UploadResult result) {
        seen = std::move(result);
        thread = std::this_thread::get_id();
      },
      {});
  const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
  while (!seen && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainThreadDispatcher::Drain(nullptr, nullptr, true);  // this test's thread plays the main thread
  }
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(BackgroundJobs::Instance().Count(), 0u);
  EXPECT_EQ(seen->outcome, UploadOutcome::Ok);
  EXPECT_EQ(seen->body, "{\"id\":\"e1\"}");
  const std::vector<ReceivedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/extractions-upload");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].body.rfind("{\"viewport\":\"data:image/jpeg;base64,AQID\",\"mask\":null,", 0), 0u);
  const std::string log = Log();
  EXPECT_NE(log.find("[INFO ] Uploader: POST extractions-upload (background)"), std::string::npos);
  EXPECT_NE(log.find("[INFO ] Uploader: completed, httpStatus=200"), std::string::npos);
}

TEST_F(UploaderTest, RefusesAnOversizedExtractionOnTheCallersThread) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  ExtractionUpload upload;
  upload.imageBytes.assign(Uploader::kMaxBase64Chars / 4 * 3 + 1, 0);
  int calls = 0;
  UploadResult seen;
  std::thread::id thread;
  Uploader::UploadExtraction(server.Url("/extractions-upload"), "tok", std::move(upload),
                             [&](UploadResult result) {
                               ++calls;
                               seen = std::move(result);
                               thread = std::this_thread::get_id();
                             },
                             {});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(seen.outcome, UploadOutcome::Other);
  EXPECT_EQ(seen.httpStatus, 0);
  EXPECT_EQ(seen.body, "payload exceeds 10 MB base64 cap");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(Log().find("[ERROR] Uploader: payload exceeds 10 MB base64 cap; aborting upload"), std::string::npos);
}

}  // namespace
}  // namespace Korvane
