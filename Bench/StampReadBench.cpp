// A signed modelling step on a generated project of 100,000 elements, sent to the add-on's
// engine in this process as the palette hands it over, against the simulated host: the
// engine reads every element's stamp before and after the step (and who hosts whom), runs
// it, diffs the two reads and answers its receipt. Timed from the message to the receipt,
// against the goal's one second.

#include "Bench/Comparison.h"
#include "Engine/WriteHost.h"
#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/GeneratedProject.h"
#include "KorvaneTrustedKey.h"
#include "Platform/Host/HostTable.h"
#include "Platform/OS/Environment.h"
#include "Shell/MainThreadDispatcher.h"
#include "Tests/Protocol/TestSigning.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

using namespace KorvaneBench;
using Korvane::JsonValue;
using Korvane::CadV2::Host;
using Korvane::CadV2::AcHost::Transport;
using Korvane::CadV2::AcHost::WriteHost;

constexpr std::size_t kElements = 100'000;

JsonValue Text(const std::string& text) { return JsonValue::MakeString(text); }

// The simulated host with the generated project open, and the engine past its hello with a
// page that keeps what the engine sends it. Its logs and the project file live in a folder
// of this process that goes with it.
class GeneratedProjectRoad {
 public:
  GeneratedProjectRoad() : page_{"archicad", "bridge-bench", "ac-00000000000000000000000000000001"} {
    std::error_code ignored;
    folder_ = std::filesystem::temp_directory_path(ignored) / ("korvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_, ignored);
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) Platform::OS::SetEnv(name, folder_.c_str());
    Platform::SetCurrentHostTable(sim_.Table());
    opened_ = HostSim::OpenGeneratedProject(sim_.Project(), folder_.string(), kElements) == 0;
    key_ = Korvane::CadV2::Testing::SigningKey::BuildKey();
    Transport transport;
    transport.currentHost = [this]() -> std::optional<Host> { return page_; };
    transport.sendToPage = [this](const std::string& text, const Host&) {
      sent_.push_back(text);
      return true;
    };
    transport.pageDocumentId = [this] { return documentId_; };
    WriteHost::Install(std::move(transport));
    WriteHost::Instance()->OnNewPage(page_.sessionId);
    const JsonValue hello = Answer(Envelope("cad.hello", Parse(R"({"minor":2})")), "cad.hello.result");
    documentId_ = hello.MemberOrNull("document").MemberOrNull("id").Text();
    revision_ = hello.MemberOrNull("document").MemberOrNull("revision").Text();
  }

  ~GeneratedProjectRoad() {
    WriteHost::ResetInstanceForTesting();
    RunQueue();
    Platform::SetCurrentHostTable(nullptr);
    sim_.Project().Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Why no step can be sent, or nothing.
  std::string Unready() const {
    if (!opened_) return "the generated project did not open";
    if (!key_) return "the build was given its signing key, so no command can be signed here";
    if (documentId_.empty()) return "the engine answered no hello";
    return {};
  }

  // A signed step that adds one wall; answers its receipt's payload (null when none came).
  JsonValue Step(int n, double& seconds) {
    const std::string commandId = "cmd_" + Uuid(n);
    JsonValue command = JsonValue::MakeObject();
    command.Set("commandId", Text(commandId)).Set("planId", JsonValue()).Set("stepId", JsonValue());
    command.Set("kind", Text("archicad")).Set("summary", Text("one wall")).Set("snapshotPolicy", Text("none"));
    command.Set("timeBudgetMs", JsonValue::MakeInt(10000)).Set("scope", JsonValue());
    command.Set("commands", Parse(R"([{"api":"tapir","name":"CreateWalls","parameters":{"wallsData":[)"
                                  R"({"begCoordinate":{"x":-10,"y":)" + std::to_string(n) +
                                  R"(},"endCoordinate":{"x":-5,"y":)" + std::to_string(n) +
                                  R"(},"height":3,"thickness":0.2}]}}])"));
    const std::string text = Envelope("cad.command", SignedPayload(command));
    const auto start = std::chrono::steady_clock::now();
    JsonValue receipt = Answer(text, "cad.receipt");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    receipt = receipt.MemberOrNull("payload");
    const JsonValue& after = receipt.MemberOrNull("documentRevisionAfter");
    if (after.IsString() && !after.Text().empty()) revision_ = after.Text();
    return receipt;
  }

 private:
  static JsonValue Parse(const std::string& text) { return Korvane::ParseJson(text, 64, false).value; }

  static std::string Uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(n), static_cast<unsigned>(n));
    return text;
  }

  JsonValue HostObject() const {
    JsonValue host = JsonValue::MakeObject();
    host.Set("kind", Text(page_.kind)).Set("bridgeInstanceId", Text(page_.bridgeInstanceId));
    host.Set("sessionId", Text(page_.sessionId));
    return host;
  }

  // {"token": ...} with the command signed for the current document.
  JsonValue SignedPayload(const JsonValue& command) const {
    const std::int64_t seconds = Korvane::NowTicks() / Korvane::kTicksPerSecond;
    JsonValue document = JsonValue::MakeObject();
    document.Set("id", Text(documentId_));
    JsonValue claims = JsonValue::MakeObject();
    claims.Set("v", JsonValue::MakeInt(1)).Set("typ", Text("cad.command")).Set("iat", JsonValue::MakeInt(seconds));
    claims.Set("exp", JsonValue::MakeInt(seconds + 120)).Set("host", HostObject()).Set("document", std::move(document));
    claims.Set("command", command);
    const std::string header =
        std::string(R"({"alg":"ES256","kid":")") + Korvane::CadV2::BuildKey::kKeyId + R"(","typ":"kvn-cad+jws"})";
    JsonValue payload = JsonValue::MakeObject();
    payload.Set("token", Text(Korvane::CadV2::Testing::MintToken(*key_, header, claims.ToString())));
    return payload;
  }

  std::string Envelope(const std::string& type, JsonValue payload) {
    const std::int64_t now = Korvane::NowTicks();
    JsonValue envelope = JsonValue::MakeObject();
    envelope.Set("v", JsonValue::MakeInt(2)).Set("type", Text(type)).Set("id", Text(Uuid(++messages_)));
    envelope.Set("issuedAt", Text(Korvane::FormatRfc3339(now)));
    envelope.Set("expiresAt", Text(Korvane::FormatRfc3339(now + 20 * Korvane::kTicksPerSecond)));
    envelope.Set("nonce", Text(Korvane::RandomHex(32)));
    if (type != "cad.hello") {
      JsonValue document = JsonValue::MakeObject();
      document.Set("id", Text(documentId_)).Set("revision", Text(revision_));
      envelope.Set("host", HostObject()).Set("document", std::move(document));
    }
    envelope.Set("payload", std::move(payload));
    return envelope.ToString();
  }

  // Hands the text to the engine, runs its queue and answers the first message of the type
  // it sent back (null when none).
  JsonValue Answer(const std::string& text, const std::string& type) {
    sent_.clear();
    WriteHost::Instance()->OnMessage(text, page_);
    RunQueue();
    for (const std::string& sent : sent_) {
      JsonValue message = Parse(sent);
      if (message.MemberOrNull("type").Text() == type) return message;
    }
    return JsonValue();
  }

  static void RunQueue() {
    for (int turn = 0; turn < 100 && Korvane::MainThreadDispatcher::QueuedCount() > 0; ++turn) {
      Korvane::MainThreadDispatcher::Drain(nullptr, nullptr, true);
    }
  }

  std::filesystem::path folder_;
  HostSim::SimHost sim_;
  Host page_;
  bool opened_ = false;
  std::shared_ptr<Korvane::CadV2::Testing::SigningKey> key_;
  std::vector<std::string> sent_;
  std::string documentId_;
  std::string revision_;
  int messages_ = 0;
};

void BM_SignedStepOn100kElements(benchmark::State& state) {
  static GeneratedProjectRoad road;  // made once: generating the project takes seconds
  if (const std::string why = road.Unready(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  static int step = 0;
  for (auto _ : state) {
    double seconds = 0.0;
    const JsonValue receipt = road.Step(++step, seconds);
    if (receipt.MemberOrNull("status").Text() != "succeeded") {
      state.SkipWithError(("the step did not succeed: " + receipt.ToString()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["elements"] = static_cast<double>(kElements);
}
BENCHMARK(BM_SignedStepOn100kElements)->UseManualTime()->Unit(benchmark::kMillisecond);

// The goal's fixed second, as an anchor the step is held against.
void BM_OneSecond(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0);
}
BENCHMARK(BM_OneSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

const bool kStepPair = RegisterComparison(
    {"BM_SignedStepOn100kElements", "BM_OneSecond", "100k-element step (read + diff)", "time", 1.0});

}  // namespace
