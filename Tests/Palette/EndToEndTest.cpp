// The whole road through the in-process browser: a trusted page loads, hears bridge.ready,
// reads status, snapshot and selection over protocol 1, greets the write host and runs a
// signed command over protocol 2.1, and gets the answers as 'korvane-cad-message' events.

#include "Engine/WriteHost.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Palette/SimDG.h"
#include "KorvaneTrustedKey.h"
#include "Palette/PageText.h"
#include "Palette/WebAppPalette.h"
#include "Shell/AddOnIds.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"
#include "Tests/Protocol/TestSigning.h"
#include "Tests/Support/ProcessTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane {
namespace {

// Initialised before main runs, so both folder variables already point into this process's test
// folder when the first fixture is built.
const bool kTestFolders = [] {
  const auto root = Korvane::Testing::ProcessTestFolder() / "home";
  std::filesystem::create_directories(root);
  ::setenv("APPDATA", root.c_str(), 1);
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  return true;
}();

// The cuts need 32 hex digits, split 8-4-4-4-12. Index 12 opens the third group and holds the UUID
// version, 4; index 16 opens the fourth and holds the variant, 8.
std::string Uuid() {
  std::string hex = RandomHex(16);
  hex[12] = '4';
  hex[16] = '8';
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

// Formats Unix seconds as UTC without a fraction, so 0 becomes 1970-01-01T00:00:00Z.
std::string IsoSeconds(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Gives a marker text instead of failing when the JSON or a key is missing, so the caller's
// comparison shows what went wrong. Strings come back without quotes and other values as JSON
// text, so the boolean true reads as "true".
std::string Field(const std::string& json, std::initializer_list<const char*> path) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  if (!parsed.ok) return "(unparseable)";
  const JsonValue* at = &parsed.value;
  for (const char* key : path) {
    at = at->Find(key);
    if (at == nullptr) return "(none)";
  }
  return at->IsString() ? std::string(at->Text()) : at->ToString();
}

// Runs the real palette and write host against a simulated host and browser. Both are reached
// through process-wide instances, so SetUp and TearDown must build and clear them for each test,
// or state would leak into the next one.
class PaletteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kTestFolders;
    host = std::make_unique<HostSim::SimHost>();
    HostSim::SimResources resources;
    resources.moduleIds[32500] = AddOnModuleId;
    host->Shell().SetResources(resources);
    // The new host's table has to be current before the registrations below, since they are made
    // with the current host.
    Platform::SetCurrentHostTable(host->Table());
    ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), 0);
    ASSERT_EQ(MainThreadDispatcher::InstallHandler(), 0);
    ASSERT_EQ(WebAppPalette::RegisterNotifications(), 0);
    host->Project().New();
    Pump();
  }

  void TearDown() override {
    // Queued work runs while the palette and the write host still exist; after that they are taken
    // down before the host they use.
    Pump();
    WebAppPalette::Destroy();
    CadV2::AcHost::WriteHost::ResetInstanceForTesting();
    // The table came from host, so it is withdrawn before host is freed and no call can reach a
    // dead one.
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
  }

  void Pump() { host->Loop().RunUntilIdle(); }
  HostSim::SimBrowser& Page() { return *HostSim::CurrentSimBrowser(); }
  WebAppPalette& Palette() { return WebAppPalette::Instance(); }

  bool Post(const std::string& text) {
    const JS::Ref<JS::Base> answer = Page().CallPageObject("postCadMessage", text);
    // Pumping before returning lets queued work finish, so replies it produces are there for the
    // next Events call. A call that gave no value counts as false.
    Pump();
    return answer && JS::CastToValue(answer)->GetBool();
  }

  // The page's events since the last call, by their message type.
  std::vector<std::string> Events(const std::string& type) {
    // Taken messages are added to seen and stay there, so a result covers everything collected so
    // far, not just what is new. After a second snapshot request there are two results, and back()
    // is the newer one.
    for (auto& message : Page().TakeCadMessages()) seen.push_back(std::move(message));
    std::vector<std::string> matching;
    for (const auto& message : seen) {
      if (Field(message, {"type"}) == type) matching.push_back(message);
    }
    return matching;
  }

  // The instance and document ids are read from the live palette, so the palette must exist and
  // the text suits the page loaded at that moment. The request expires 20 seconds after it is
  // issued.
  std::string V1(const std::string& type) {
    const std::int64_t now = NowSeconds();
    return "{\"v\":1,\"type\":\"" + type + "\",\"id\":\"" + Uuid() + "\",\"issuedAt\":\"" + IsoSeconds(now) +
           "\",\"expiresAt\":\"" + IsoSeconds(now + 20) + "\",\"host\":{\"bridgeInstanceId\":\"" +
           Palette().bridgeInstanceId + "\",\"kind\":\"archicad\"},\"document\":{\"id\":\"" +
           Palette().pageDocumentId + "\",\"revision\":null},\"payload\":{}}";
  }

  CadV2::Host Peer() {
    CadV2::Host peer;
    peer.bridgeInstanceId = Palette().bridgeInstanceId;
    peer.sessionId = Palette().v2SessionId;
    return peer;
  }

  // rest is pasted straight before the closing brace, so it must be empty or start with a comma.
  // Each call draws a new id and nonce, so no two envelopes repeat each other.
  std::string Envelope(const std::string& type, const std::string& rest) {
    const std::int64_t now = NowTicks();
    return "{\"v\":2,\"type\":\"" + type + "\",\"id\":\"" + Uuid() + "\",\"issuedAt\":\"" +
           FormatRfc3339(now) + "\",\"expiresAt\":\"" +
           FormatRfc3339(now + 20 * kTicksPerSecond) + "\",\"nonce\":\"" + RandomHex(32) + "\"" + rest +
           "}";
  }

  std::string Hello() { return Envelope("cad.hello", ",\"payload\":{\"minor\":1}"); }

  // Builds the command in two layers: the signed token holds the host, the document id and the
  // command, and the envelope around it repeats the host and document and adds the revision. The
  // build key is dereferenced without a check, so the caller must first make sure that it exists.
  std::string SignedQuery(const std::string& commandId) {
    CadV2::AcHost::WriteHost& engine = *CadV2::AcHost::WriteHost::Instance();
    const std::string documentId = engine.CurrentDocumentId();
    const std::string revision = engine.DocumentRevision();
    // Token times are whole seconds, while the envelope works in ticks. The division rounds down,
    // so the token is never issued later than the present moment.
    const std::int64_t seconds = NowTicks() / kTicksPerSecond;
    const std::string command = "{\"commandId\":\"" + commandId +
                                "\",\"planId\":null,\"stepId\":null,\"kind\":\"query\",\"commands\":[{\"api\":"
                                "\"tapir\",\"name\":\"GetAllElements\",\"parameters\":{}}],\"summary\":\"List the "
                                "elements\",\"timeBudgetMs\":10000}";
    // The token is valid for 120 seconds, longer than the 20 seconds of the envelope that carries
    // it.
    const std::string claims = "{\"v\":1,\"typ\":\"cad.command\",\"iat\":" + std::to_string(seconds) +
                               ",\"exp\":" + std::to_string(seconds + 120) + ",\"host\":" + Peer().ToJson().ToString() +
                               ",\"document\":{\"id\":" + JsonQuote(documentId) + "},\"command\":" + command + "}";
    const std::string header =
        std::string("{\"alg\":\"ES256\",\"kid\":\"") + CadV2::BuildKey::kKeyId + "\",\"typ\":\"kvn-cad+jws\"}";
    const std::string token = CadV2::Testing::MintToken(*CadV2::Testing::SigningKey::BuildKey(), header, claims);
    const std::string document = "{\"id\":" + JsonQuote(documentId) +
                                 ",\"revision\":" + (revision.empty() ? std::string("null") : JsonQuote(revision)) + "}";
    return Envelope("cad.command", ",\"host\":" + Peer().ToJson().ToString() + ",\"document\":" + document +
                                       ",\"payload\":{\"token\":\"" + token + "\"}");
  }

  std::unique_ptr<HostSim::SimHost> host;
  std::vector<std::string> seen;
};

TEST_F(PaletteEndToEnd, ATrustedPageTalksBothProtocols) {
  if (!CadV2::Testing::SigningKey::BuildKey()) GTEST_SKIP() << "the build was given its key; no private half to sign with";
  WebAppPalette::Create();
  Page().FinishLoading();
  Pump();
  ASSERT_EQ(Events("cad.event").size(), 1u);
  EXPECT_EQ(Field(Events("cad.event")[0], {"payload", "event"}), "bridge.ready");

  ASSERT_TRUE(Post(V1("cad.status.request")));
  ASSERT_TRUE(Post(V1("cad.snapshot.request")));
  ASSERT_TRUE(Post(V1("cad.selection.request")));
  ASSERT_EQ(Events("cad.status.result").size(), 1u);
  ASSERT_EQ(Events("cad.snapshot.result").size(), 1u);
  ASSERT_EQ(Events("cad.selection.result").size(), 1u);
  EXPECT_EQ(Field(Events("cad.snapshot.result")[0], {"payload", "document", "untitled"}), "true");
  EXPECT_EQ(Field(Events("cad.selection.result")[0], {"payload", "mode"}), "none");
  // The streamed part is evaluated only when the check fails, so indexing [0] never touches an
  // empty list.
  EXPECT_TRUE(Events("cad.error").empty()) << Events("cad.error")[0];

  ASSERT_TRUE(Post(Hello()));
  ASSERT_EQ(Events("cad.hello.result").size(), 1u) << (seen.empty() ? "" : seen.back());
  EXPECT_EQ(Field(Events("cad.hello.result")[0], {"host", "sessionId"}), Palette().v2SessionId);

  const std::string commandId = "cmd_" + Uuid();
  ASSERT_TRUE(Post(SignedQuery(commandId)));
  // The post returns once the command is taken, and the receipt can follow later, so the loop runs
  // for up to ten seconds. The condition itself moves messages into seen, where the checks below
  // still find the receipt.
  host->Loop().RunUntil([&] { return !Events("cad.receipt").empty(); }, std::chrono::seconds(10));
  ASSERT_EQ(Events("cad.receipt").size(), 1u) << (seen.empty() ? "" : seen.back());
  EXPECT_EQ(Field(Events("cad.receipt")[0], {"payload", "commandId"}), commandId);
  EXPECT_EQ(Field(Events("cad.receipt")[0], {"payload", "status"}), "succeeded") << Events("cad.receipt")[0];

  // Protocol 1 texts carry the open document's revision wherever the writer left null.
  const std::string revision = CadV2::AcHost::WriteHost::Instance()->DocumentRevision();
  ASSERT_FALSE(revision.empty());
  ASSERT_TRUE(Post(V1("cad.snapshot.request")));
  // The first snapshot result is still in the list, so the newest has to be taken from the end.
  const std::string snapshot = Events("cad.snapshot.result").back();
  EXPECT_EQ(Field(snapshot, {"document", "revision"}), revision);
  EXPECT_EQ(Field(snapshot, {"payload", "document", "revision"}), revision);
}

TEST_F(PaletteEndToEnd, AnUntrustedPageGetsNothingAndNoToken) {
  WebAppPalette::Create();
  Page().FinishLoading();
  Pump();
  // The token is stored while the page is still trusted. The empty answer further down is then due
  // to the lost trust and not to a missing token.
  ASSERT_TRUE(JS::CastToValue(Page().CallPageObject("onAuthToken", "the-token"))->GetBool());
  Page().TakeCadMessages();
  seen.clear();

  // The policy admits no such page into the palette; one that got there anyway (the
  // browser loaded it without asking) is treated as untrusted.
  Palette().pageTrusted = false;
  EXPECT_FALSE(Post(V1("cad.status.request")));
  EXPECT_FALSE(Post(Hello()));
  EXPECT_FALSE(Post("{\"v\":1,\"type\":\"cad.client.ready\"}"));
  const JS::Ref<JS::Base> token = Page().CallPageObject("getAuthToken", "");
  EXPECT_EQ(JS::CastToValue(token)->GetString().ToUtf8(), "");
  Page().FinishLoading();   // a load of the untrusted page: no client, no session, no event
  Pump();
  EXPECT_TRUE(Page().TakeCadMessages().empty());
  // Either condition is enough: a session id may be left over as long as no current host comes of
  // it.
  EXPECT_TRUE(Palette().v2SessionId.empty() || !Palette().CurrentV2Host());
  // The untrusted page was refused the token, but the stored one is kept.
  EXPECT_EQ(Settings::Instance().AuthToken(), "the-token");
}

}  // namespace
}  // namespace Korvane
