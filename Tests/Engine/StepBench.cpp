/*
 * Runs the write host end to end against a simulated project, with the bench playing the page. The
 * constructor builds the project, installs a transport that collects outgoing texts in sent_, and
 * says hello. Send wraps a command in a signed token and an envelope, passes it to OnMessage,
 * drains the main-thread queue and looks for the receipt among the texts added since. The document
 * id and revision link these calls: hello sets both, and a receipt can move the revision on, so
 * several commands can be sent in a row.
 */
#include "StepBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Engine/StepExecutorClock.h"
#include "Engine/WriteHost.h"
#include "Foundation/GuidText.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"
#include "Platform/Host/HostTable.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Project/SimJson.h"
#include "KorvaneTrustedKey.h"
#include "Shell/MainThreadDispatcher.h"
#include "Tests/Protocol/TestSigning.h"

namespace Korvane::CadV2::Testing {
namespace {

using AcHost::WriteHost;

// Writes n in hex into the first and last groups, so equal numbers give equal ids: 26 with version
// '4' gives 0000001a-0000-4000-8000-00000000001a. The 36 characters and the terminator fit the
// buffer.
std::string UuidFor(int n, char version) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-%c000-8000-%012x", static_cast<unsigned>(n), version,
                static_cast<unsigned>(n));
  return text;
}

JsonValue Parse(const std::string& text) {
  JsonParseResult parsed = ParseJson(text, 64, false);
  // A text that does not parse marks the test as failed but does not stop it, so the caller still
  // gets a value back.
  EXPECT_TRUE(parsed.ok) << parsed.error << " in " << text;
  return parsed.value;
}

}  // namespace

std::string CommandIdFor(int n) { return "cmd_" + UuidFor(n, '4'); }

std::string TwoWalls() {
  return R"([{"api":"tapir","name":"CreateWalls","parameters":{"wallsData":[)"
         R"({"begCoordinate":{"x":0,"y":20},"endCoordinate":{"x":5,"y":20},"height":3,"thickness":0.2},)"
         R"({"begCoordinate":{"x":5,"y":20},"endCoordinate":{"x":5,"y":25},"height":3,"thickness":0.2}]}}])";
}

std::string Text(const JsonValue& receipt, const char* key) { return std::string(receipt.MemberOrNull(key).Text()); }

std::string JsonOf(const JsonValue& receipt, const char* key) { return receipt.MemberOrNull(key).ToString(); }

std::string FileBytes(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk. If the file did not open, the stream
  // iterator equals the end at once and the result is empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path SnapshotCopy(const std::string& snapshotId) {
  const char* local = std::getenv("LOCALAPPDATA");
  // An unset or empty variable falls back to the temporary directory.
  const std::filesystem::path root =
      local != nullptr && *local != '\0' ? std::filesystem::path(local) : std::filesystem::temp_directory_path();
  std::error_code ec;
  // With the error code passed, a missing folder gives an end iterator instead of an exception, so
  // the loop is not entered and the result is an empty path.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "KorvaneAI", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find(snapshotId) != std::string::npos && entry.path().extension() != ".json") {
      return entry.path();
    }
  }
  return {};
}

StepBench::StepBench(const std::function<void(HostSim::SimHost&)>& prepare)
    : page_{"archicad", "bridge-h7", "ac-0123456789abcdef0123456789abcdef"} {
  // The host table is set before the engine is installed, and prepare has finished with the
  // project before the hello reads the document.
  Platform::SetCurrentHostTable(sim_.Table());
  HostSim::BuildSampleHouse(Project());
  if (prepare) prepare(sim_);
  WriteHost::ResetInstanceForTesting();
  // The callbacks hold a pointer to this bench, so the write host must not outlive it; the
  // destructor resets the host first for that reason.
  AcHost::Transport transport;
  transport.currentHost = [this]() -> std::optional<Host> { return page_; };
  transport.sendToPage = [this](const std::string& text, const Host&) {
    // A refused text is answered with false and is not kept in sent_, so a test sees only what the
    // page took.
    if (refuses_ && refuses_(text)) return false;
    sent_.push_back(text);
    return true;
  };
  transport.pageDocumentId = [this] { return documentId_; };
  WriteHost::Install(std::move(transport));
  // The session is announced under the same id that page_ carries in each later message, before
  // the hello is sent.
  WriteHost::Instance()->OnNewPage(page_.sessionId);
  Hello();
}

// The order matters. The write host goes first because its transport points into this object. The
// queue then runs while the host table is still set, so leftover tasks do not reach the next test,
// and the table is cleared before sim_ is destroyed.
StepBench::~StepBench() {
  WriteHost::ResetInstanceForTesting();
  // Removes a clock that a test may have put in place, as it would otherwise stay for the tests
  // that follow.
  SetStepExecutorClock({});
  RunQueue();
  Platform::SetCurrentHostTable(nullptr);
}

void StepBench::RunQueue() {
  // Draining can queue more work, so one pass may not be enough. The limit of 100 turns keeps a
  // task that queues itself again from hanging the test.
  for (int turn = 0; turn < 100 && MainThreadDispatcher::QueuedCount() > 0; ++turn) {
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
  }
}

void StepBench::Hello() {
  const std::int64_t now = NowTicks();
  JsonValue hello = JsonValue::MakeObject();
  hello.Set("v", JsonValue::MakeInt(2))
      .Set("type", JsonValue::MakeString("cad.hello"))
      .Set("id", JsonValue::MakeString(UuidFor(++counter_, '4')))
      .Set("issuedAt", JsonValue::MakeString(FormatRfc3339(now)))
      .Set("expiresAt", JsonValue::MakeString(FormatRfc3339(now + 20 * kTicksPerSecond)))
      .Set("nonce", JsonValue::MakeString(RandomHex(32)))
      .Set("payload", Parse(R"({"minor":2})"));
  // Marks where the answers to this hello begin, so that a repeated hello does not pick up an
  // earlier result.
  const std::size_t before = sent_.size();
  WriteHost::Instance()->OnMessage(hello.ToString(), page_);
  RunQueue();
  for (std::size_t i = before; i < sent_.size(); ++i) {
    JsonValue message = Parse(sent_[i]);
    if (message.MemberOrNull("type").Text() != "cad.hello.result") continue;
    const JsonValue& document = message.MemberOrNull("document");
    documentId_ = document.MemberOrNull("id").Text();
    revision_ = document.MemberOrNull("revision").Text();
  }
  // ASSERT leaves only this method, so a constructor that called it still completes, with the
  // failure recorded.
  ASSERT_FALSE(documentId_.empty()) << "no hello result" << (sent_.empty() ? std::string(" (nothing sent)") : ": " + sent_.back());
}

JsonValue StepBench::ArchicadCommand(const std::string& commandsJson, const std::string& summary) {
  JsonValue command = JsonValue::MakeObject();
  // The counter also supplies the envelope ids, so a command and its envelope never share a
  // number.
  command.Set("commandId", JsonValue::MakeString(CommandIdFor(++counter_)))
      .Set("planId", JsonValue())
      .Set("stepId", JsonValue())
      .Set("kind", JsonValue::MakeString("archicad"))
      .Set("commands", Parse(commandsJson))
      .Set("summary", JsonValue::MakeString(summary))
      .Set("snapshotPolicy", JsonValue::MakeString("none"))
      .Set("timeBudgetMs", JsonValue::MakeInt(10000))
      .Set("scope", JsonValue());
  return command;
}

// Unlike the archicad kind, a query carries no snapshotPolicy and no scope key at all, not even as
// null.
JsonValue StepBench::QueryCommand(const std::string& commandsJson) {
  JsonValue command = JsonValue::MakeObject();
  command.Set("commandId", JsonValue::MakeString(CommandIdFor(++counter_)))
      .Set("planId", JsonValue())
      .Set("stepId", JsonValue())
      .Set("kind", JsonValue::MakeString("query"))
      .Set("commands", Parse(commandsJson))
      .Set("summary", JsonValue::MakeString("read the model"))
      .Set("timeBudgetMs", JsonValue::MakeInt(10000));
  return command;
}

JsonValue StepBench::Send(const JsonValue& command) {
  const std::int64_t now = NowTicks();
  // The token counts in whole seconds and the envelope in formatted times, but both come from the
  // one clock reading above. The token is valid for 120 seconds and the envelope for 20.
  const std::int64_t seconds = now / kTicksPerSecond;
  JsonValue host = JsonValue::MakeObject();
  host.Set("kind", JsonValue::MakeString(page_.kind))
      .Set("bridgeInstanceId", JsonValue::MakeString(page_.bridgeInstanceId))
      .Set("sessionId", JsonValue::MakeString(page_.sessionId));
  JsonValue tokenDocument = JsonValue::MakeObject();
  // The token names the document by id only; the revision goes in the envelope.
  tokenDocument.Set("id", JsonValue::MakeString(documentId_));
  JsonValue tokenPayload = JsonValue::MakeObject();
  tokenPayload.Set("v", JsonValue::MakeInt(1))
      .Set("typ", JsonValue::MakeString("cad.command"))
      .Set("iat", JsonValue::MakeInt(seconds))
      .Set("exp", JsonValue::MakeInt(seconds + 120))
      .Set("host", JsonValue(host))
      .Set("document", std::move(tokenDocument))
      .Set("command", JsonValue(command));
  const std::string header = std::string(R"({"alg":"ES256","kid":")") + BuildKey::kKeyId + R"(","typ":"kvn-cad+jws"})";
  // The header names the build key by its id, so it has to agree with the key that signs here.
  const std::string token = MintToken(*SigningKey::BuildKey(), header, tokenPayload.ToString());

  JsonValue document = JsonValue::MakeObject();
  document.Set("id", JsonValue::MakeString(documentId_)).Set("revision", JsonValue::MakeString(revision_));
  JsonValue payload = JsonValue::MakeObject();
  payload.Set("token", JsonValue::MakeString(token));
  JsonValue envelope = JsonValue::MakeObject();
  envelope.Set("v", JsonValue::MakeInt(2))
      .Set("type", JsonValue::MakeString("cad.command"))
      .Set("id", JsonValue::MakeString(UuidFor(++counter_, '4')))
      .Set("issuedAt", JsonValue::MakeString(FormatRfc3339(now)))
      .Set("expiresAt", JsonValue::MakeString(FormatRfc3339(now + 20 * kTicksPerSecond)))
      .Set("nonce", JsonValue::MakeString(RandomHex(32)))
      .Set("host", std::move(host))
      .Set("document", std::move(document))
      .Set("payload", std::move(payload));

  const std::size_t before = sent_.size();
  WriteHost::Instance()->OnMessage(envelope.ToString(), page_);
  RunQueue();
  const std::string commandId(command.MemberOrNull("commandId").Text());
  for (std::size_t i = before; i < sent_.size(); ++i) {
    JsonValue message = Parse(sent_[i]);
    if (message.MemberOrNull("type").Text() != "cad.receipt") continue;
    JsonValue receipt = message.MemberOrNull("payload");
    // Other receipts may arrive in the same run, so only the one that names this command is taken.
    if (receipt.MemberOrNull("commandId").Text() != commandId) continue;
    const JsonValue& after = receipt.MemberOrNull("documentRevisionAfter");
    // A receipt without a revision leaves the known one in place, so the next Send still has one
    // to state.
    if (after.IsString() && !after.Text().empty()) revision_ = after.Text();
    return receipt;
  }
  // ADD_FAILURE is used because the ASSERT macros return without a value and would not compile in
  // a method that returns JsonValue.
  ADD_FAILURE() << "no receipt for " << commandId << (sent_.size() > before ? ": " + sent_.back() : "");
  return JsonValue();
}

std::vector<std::string> StepBench::ElementIds(std::optional<int> type) {
  std::vector<std::string> ids;
  for (const HostSim::SimElement& element : Project().Model().elements) {
    if (!type || element.type == *type) ids.push_back(GuidToText(element.guid));
  }
  return ids;
}

}  // namespace Korvane::CadV2::Testing

namespace Korvane::CadV2::Testing {

std::string StepBench::WallHosting(bool hosts) {
  const HostSim::SimModel& model = Project().Model();
  for (const HostSim::SimElement& element : model.elements) {
    if (element.type != HostElemType::Wall) continue;
    const std::vector<API_Guid> hosted = model.HostedBy(element.guid);
    // A hosted element that hosts something itself (a labelled door) is not wanted here.
    const bool nested = std::any_of(hosted.begin(), hosted.end(),
                                    [&model](const API_Guid& guid) { return !model.HostedBy(guid).empty(); });
    // With hosts true the list must not be empty, and with false it must be. The nested test
    // matters only in the first case, since an empty list has no nested elements.
    if (hosted.empty() != hosts && !nested) return GuidToText(element.guid);
  }
  ADD_FAILURE() << "the sample has no such wall";
  return {};
}

std::vector<std::string> StepBench::HostedBy(const std::string& owner) {
  API_Guid guid;
  std::vector<std::string> ids;
  // A text that is no GUID gives an empty list, the same answer as for an owner that hosts
  // nothing.
  if (!ParseGuidText(owner, guid)) return ids;
  for (const API_Guid& hosted : Project().Model().HostedBy(guid)) ids.push_back(GuidToText(hosted));
  return ids;
}

}  // namespace Korvane::CadV2::Testing
