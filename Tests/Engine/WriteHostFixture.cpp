/*
 * Builds the surroundings the write host needs in a test: a simulated host, a fake page that
 * records what it is sent, and signed wire messages. SetUp makes the host current, registers the
 * dispatcher and the project events and opens a project; Install then connects the engine to the
 * page. Tests pass built texts to the engine's OnMessage and call Pump to run the queued work,
 * after which the answers can be read from the page. TearDown takes this apart while the host
 * still exists. The helpers that read JSON or the log work on what was sent or written and do not
 * touch the engine.
 */
#include "WriteHostFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Foundation/GuidText.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"
#include "Engine/DocumentEvents.h"
#include "HostSim/Core/SimResources.h"
#include "KorvaneTrustedKey.h"
#include "Platform/Host/ShellCalls.h"
#include "Shell/AddOnIds.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"
#include "Tests/Protocol/TestSigning.h"
#include "Tests/Support/ProcessTestFolder.h"

namespace Korvane::CadV2::AcHost {
namespace {

// The logs go to a folder of this test run, never to the user's.
const bool kTestFolders = [] {
  // Runs while static objects are initialised, normally before the first test, so code that later
  // looks up these variables finds the test folder. Existing values are overwritten.
  const std::filesystem::path root = Korvane::Testing::ProcessTestFolder() / "home";
  std::filesystem::create_directories(root);
  ::setenv("APPDATA", root.c_str(), 1);
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  return true;
}();

// Adapts the host's callback to DocumentEvents, which needs just the event number. Returning 0
// reports success to the host.
GSErrCode OnProjectEvent(std::int32_t event, std::int32_t) {
  DocumentEvents::OnHostEvent(event);
  return 0;
}

std::string Rfc(std::int64_t ticks) { return FormatRfc3339(ticks); }

std::string Quoted(const std::string& text) { return JsonQuote(text); }

std::string DocumentJson(const std::optional<Document>& document) {
  // No document becomes null, and a document without a revision keeps its id: id "d1" with an
  // empty revision gives {"id":"d1","revision":null}, not an empty string.
  if (!document) return "null";
  return "{\"id\":" + Quoted(document->id) + ",\"revision\":" +
         (document->revision.empty() ? std::string("null") : Quoted(document->revision)) + "}";
}

const JsonValue* Walk(const JsonValue& root, const std::vector<std::string>& path) {
  // The result points into root, so it is valid no longer than root is. An empty path gives root
  // itself, and a missing key gives nullptr.
  const JsonValue* at = &root;
  for (const std::string& key : path) {
    at = at->Find(key);
    if (!at) return nullptr;
  }
  return at;
}

}  // namespace

Consent::Consent() {
  (void)kTestFolders;
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return;
  file_ = std::filesystem::path(appData) / "KorvaneAI" / "Archicad" / "settings.cfg";
  std::filesystem::create_directories(file_.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the setting is on disk
  // before the constructor returns. It lasts as long as the object does.
  std::ofstream(file_) << "saveBeforePlan = 1\n";
}

Consent::~Consent() {
  std::error_code ignored;
  // file_ is empty when the constructor returned early. The error_code form is used because an
  // exception must not leave a destructor.
  if (!file_.empty()) std::filesystem::remove(file_, ignored);
}

HostLogTail::HostLogTail() {
  (void)kTestFolders;
  std::error_code ec;
  start_ = std::filesystem::file_size(HostLogFilePath(), ec);
  // On failure, as when no log exists yet, file_size returns the largest possible value; seeking
  // there would hide lines written later, so reading starts at 0.
  if (ec) start_ = 0;
}

std::vector<std::string> HostLogTail::Lines() const {
  // The log is opened again on each call, so lines written since the last call are seen. Binary
  // mode keeps the byte offset exact.
  std::ifstream in(HostLogFilePath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t HostLogTail::Count(const std::string& part) const {
  std::size_t n = 0;
  for (const std::string& line : Lines()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

std::string NewNonce() { return RandomHex(32); }

std::string NewRequestId() {
  // The argument counts bytes: 16 bytes give 32 hex digits, cut below into groups of 8, 4, 4, 4
  // and 12. Digit 12 opens the third group and is set to 4, the version of a random UUID; digit 16
  // opens the fourth and is set to 8, a valid variant.
  std::string hex = RandomHex(16);
  hex[12] = '4';
  hex[16] = '8';
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

std::string NewCommandId() { return "cmd_" + NewRequestId(); }

std::string TextAt(const std::string& json, const std::vector<std::string>& path) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  const JsonValue* at = parsed.ok ? Walk(parsed.value, path) : nullptr;
  // "(none)" keeps a missing member, a value of another type or unreadable JSON apart from a
  // string that is present but empty.
  return at && at->IsString() ? std::string(at->Text()) : std::string("(none)");
}

bool BoolAt(const std::string& json, const std::vector<std::string>& path) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  const JsonValue* at = parsed.ok ? Walk(parsed.value, path) : nullptr;
  // A missing member also gives false, so expecting false does not prove that the member is there.
  return at && at->IsBool() && at->AsBool();
}

bool IsNullAt(const std::string& json, const std::vector<std::string>& path) {
  const JsonParseResult parsed = ParseJson(json, 64, false);
  const JsonValue* at = parsed.ok ? Walk(parsed.value, path) : nullptr;
  // True needs the member to be present and null; an absent one gives false.
  return at && at->IsNull();
}

void WriteHostTest::SetUp() {
  (void)kTestFolders;
  signingAvailable = Testing::SigningKey::BuildKey() != nullptr;
  host = std::make_unique<HostSim::SimHost>();
  HostSim::SimResources resources;
  resources.moduleIds[32500] = AddOnModuleId;
  host->Shell().SetResources(resources);
  // The registrations below call the host through this table, so it has to be set before them,
  // with the resources already in place.
  Platform::SetCurrentHostTable(host->Table());
  ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), 0);
  ASSERT_EQ(MainThreadDispatcher::InstallHandler(), 0);
  ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, &OnProjectEvent), 0);
  // Opened after the event handler is registered, so that DocumentEvents hears of this project
  // too. The Pump then clears the work this queued, and a test starts with an idle queue.
  host->Project().New();
  Pump();
}

void WriteHostTest::TearDown() {
  // Queued work runs while the engine and host still exist. The table is detached before
  // host.reset(), since it would otherwise point into a destroyed host.
  Pump();
  WriteHost::ResetInstanceForTesting();
  DocumentEvents::SetRestoreRunning(false);
  Platform::SetCurrentHostTable(nullptr);
  host.reset();
}

void WriteHostTest::Install() {
  page->current = Peer();
  // The callbacks share ownership of the page, so they stay valid even if the transport outlives
  // the fixture.
  std::shared_ptr<FakePage> p = page;
  Transport transport;
  transport.currentHost = [p] { return p->current; };
  transport.sendToPage = [p](const std::string& text, const Host& to) {
    // Noted before the checks, so offered also holds texts whose sending threw or was refused,
    // while received holds just those the page took. A text is refused when the page accepts
    // nothing, has no host or is not the addressee.
    p->offered.push_back(text);
    if (p->throws) throw std::runtime_error("the page went away mid-send");
    if (!p->accepts || !p->current || !to.Equals(p->current)) return false;
    p->received.push_back(text);
    return true;
  };
  // Decided once at this point, so a test that wants a page without this callback must clear the
  // flag before calling Install.
  if (page->hasDocumentIdCallback) transport.pageDocumentId = [p] { return p->announcedDocumentId; };
  transport.announceReady = [p] { ++p->readyAnnouncements; };
  WriteHost::Install(std::move(transport));
  Engine().OnNewPage(session);
  // A copy of the id at this moment; opening another project later does not update it.
  page->announcedDocumentId = Engine().CurrentDocumentId();
}

void WriteHostTest::Pump() {
  if (host) host->Loop().RunUntilIdle();
}

std::string WriteHostTest::AddWall() {
  HostSim::SimElement wall;
  wall.type = HostElemType::Wall;
  const HostSim::SimElement& added = host->Project().Model().Add(wall);
  // Changing the model alone does not tell the project about it; this call marks the project as
  // changed.
  host->Project().NoteChanged();
  return GuidToText(added.guid);
}

void WriteHostTest::TouchElement(const std::string& guidText) {
  GS::Guid guid;
  ASSERT_TRUE(ParseGuidText(guidText, guid));
  ASSERT_TRUE(host->Project().Model().Touch(guid));
  host->Project().NoteChanged();
}

std::string WriteHostTest::HelloText(int minor, const std::string& nonce) {
  // The hello names neither host nor document. It expires 20 seconds after it is issued, and
  // passing a nonce lets a test repeat one.
  const std::int64_t now = NowTicks();
  return "{\"v\":2,\"type\":\"cad.hello\",\"id\":\"" + NewRequestId() + "\",\"issuedAt\":\"" + Rfc(now) +
         "\",\"expiresAt\":\"" + Rfc(now + 20 * kTicksPerSecond) + "\",\"nonce\":\"" +
         (nonce.empty() ? NewNonce() : nonce) + "\",\"payload\":{\"minor\":" + std::to_string(minor) + "}}";
}

std::string WriteHostTest::QueryText(const std::string& commandId, const std::string& nonce) {
  const std::int64_t now = NowTicks();
  const Host peer = Peer();
  return "{\"v\":2,\"type\":\"cad.receipt.query\",\"id\":\"" + NewRequestId() + "\",\"issuedAt\":\"" + Rfc(now) +
         "\",\"expiresAt\":\"" + Rfc(now + 20 * kTicksPerSecond) + "\",\"nonce\":\"" +
         (nonce.empty() ? NewNonce() : nonce) + "\",\"host\":" + peer.ToJson().ToString() +
         ",\"document\":" + DocumentJson(Engine().CurrentDocumentId().empty()
                                             ? std::nullopt
                                             : std::optional<Document>(Document{Engine().CurrentDocumentId(),
                                                                                Engine().DocumentRevision()})) +
         ",\"payload\":{\"commandId\":\"" + commandId + "\"}}";
}

std::string WriteHostTest::CommandText(const std::string& commandJson, const std::optional<Document>& document,
                                       const std::string& nonce) {
  const std::int64_t now = NowTicks();
  // Token times are whole seconds, cut down from ticks. The token is valid for 120 seconds and the
  // envelope around it for 20, so the envelope expires first. Host and document id appear in both,
  // while the revision travels in the envelope alone.
  const std::int64_t seconds = now / kTicksPerSecond;
  const Host peer = Peer();
  const std::string claims = "{\"v\":1,\"typ\":\"cad.command\",\"iat\":" + std::to_string(seconds) +
                             ",\"exp\":" + std::to_string(seconds + 120) + ",\"host\":" + peer.ToJson().ToString() +
                             ",\"document\":{\"id\":" + Quoted(document ? document->id : std::string()) +
                             "},\"command\":" + commandJson + "}";
  const std::string header =
      std::string("{\"alg\":\"ES256\",\"kid\":\"") + BuildKey::kKeyId + "\",\"typ\":\"kvn-cad+jws\"}";
  // Dereferences the signing key, which is null in a build without one, so signingAvailable must
  // be checked before any command is built.
  const std::string token = Testing::MintToken(*Testing::SigningKey::BuildKey(), header, claims);
  return "{\"v\":2,\"type\":\"cad.command\",\"id\":\"" + NewRequestId() + "\",\"issuedAt\":\"" + Rfc(now) +
         "\",\"expiresAt\":\"" + Rfc(now + 20 * kTicksPerSecond) + "\",\"nonce\":\"" +
         (nonce.empty() ? NewNonce() : nonce) + "\",\"host\":" + peer.ToJson().ToString() +
         ",\"document\":" + DocumentJson(document) + ",\"payload\":{\"token\":\"" + token + "\"}}";
}

std::string WriteHostTest::ArchicadCommand(const std::string& commandId, const std::string& revision) {
  const std::string command = "{\"commandId\":\"" + commandId +
                              "\",\"planId\":null,\"stepId\":null,\"kind\":\"archicad\",\"commands\":[{\"api\":"
                              "\"tapir\",\"name\":\"GetAllElements\",\"parameters\":{}}],\"summary\":\"List the "
                              "elements\",\"snapshotPolicy\":\"none\",\"timeBudgetMs\":10000,\"scope\":null}";
  // The document id is always the current one, while the revision is the caller's, which lets a
  // test send an outdated revision for the open document.
  return CommandText(command, Document{Engine().CurrentDocumentId(), revision});
}

std::string WriteHostTest::QueryCommand(const std::string& commandId, const std::string& revision) {
  const std::string command = "{\"commandId\":\"" + commandId +
                              "\",\"planId\":null,\"stepId\":null,\"kind\":\"query\",\"commands\":[{\"api\":"
                              "\"tapir\",\"name\":\"GetAllElements\",\"parameters\":{}}],\"summary\":\"List the "
                              "elements\",\"timeBudgetMs\":10000}";
  return CommandText(command, Document{Engine().CurrentDocumentId(), revision});
}

void WriteHostTest::Greet() {
  Engine().OnMessage(HelloText(), Peer());
  // The hello is answered from the queue, so without this the result would not have arrived when
  // it is checked.
  Pump();
  ASSERT_FALSE(ReceivedOfType("cad.hello.result").empty());
}

std::string WriteHostTest::LastReceived() const {
  return page->received.empty() ? std::string() : page->received.back();
}

std::vector<std::string> WriteHostTest::ReceivedOfType(const std::string& type) const {
  std::vector<std::string> texts;
  for (const std::string& text : page->received) {
    if (TextAt(text, {"type"}) == type) texts.push_back(text);
  }
  return texts;
}

}  // namespace Korvane::CadV2::AcHost
