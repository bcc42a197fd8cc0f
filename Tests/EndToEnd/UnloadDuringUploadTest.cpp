// The built module unloaded while one of its uploads is held by the server, in a host that
// goes on running afterwards: the upload ends with the add-on, and the server's late answer
// reaches nobody.

#include "HostSim/Core/AddOnModule.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Palette/PageSession.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Render/SimRender.h"
#include "KorvaneTrustedKey.h"
#include "ModuleTestHome.h"
#include "Tests/Export/LoopbackHttpServer.h"
#include "Tests/Protocol/TestSigning.h"

#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace HostSim;
using Korvane::JsonParseResult;
using Korvane::JsonQuote;
using Korvane::JsonValue;
using Korvane::Testing::LoopbackHttpServer;
using Korvane::Testing::ReceivedRequest;
using Korvane::Testing::Reply;
using KorvaneEndToEnd::Count;
using KorvaneEndToEnd::ReadFile;

// Held requests wait here until the test lets the server answer.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, 30s, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

// The page's side of the palette: lines in through the simulated browser, events out.
class Page {
 public:
  explicit Page(SimHost& host) : session_(host, [this](const std::string& line) { lines_.push_back(line); }) {}

  bool Open(std::string& error) { return session_.Open(error); }
  void Line(const std::string& json) { session_.HandleLine(json); }
  void Call(const std::string& function, const std::string& argument) {
    Line("{\"op\":\"call\",\"function\":" + JsonQuote(function) + ",\"arg\":" + JsonQuote(argument) +
         ",\"id\":" + std::to_string(++calls_) + "}");
  }
  // The detail of the first bridge message of that type pushed to the page; null when none.
  JsonValue Pushed(const std::string& type) {
    for (const std::string& line : lines_) {
      JsonParseResult event = Korvane::ParseJson(line, 64, false);
      if (!event.ok) continue;
      const JsonValue& detail = event.value.MemberOrNull("detail");
      if (detail.MemberOrNull("type").Text() == type) return detail;
    }
    return JsonValue();
  }

 private:
  std::vector<std::string> lines_;
  PageSession session_;
  int calls_ = 0;
};

std::string Envelope(const std::string& type, const std::string& rest) {
  const std::int64_t now = Korvane::NowTicks();
  return "{\"v\":2,\"type\":" + JsonQuote(type) + ",\"id\":\"4b3c2d1e-0f9a-4b8c-9d7e-" +
         Korvane::RandomHex(6) + "\",\"issuedAt\":" + JsonQuote(Korvane::FormatRfc3339(now)) +
         ",\"expiresAt\":" + JsonQuote(Korvane::FormatRfc3339(now + 20 * 10000000LL)) + ",\"nonce\":\"" +
         Korvane::RandomHex(32) + "\"" + rest + "}";
}

// A signed export_model command for the page's session, uploading to `url`.
std::string ExportModelCommand(const JsonValue& hello, const std::string& commandId, const std::string& url) {
  const std::string host = hello.MemberOrNull("host").ToString();
  const std::string document = hello.MemberOrNull("document").ToString();
  const std::int64_t seconds = Korvane::NowTicks() / 10000000LL;
  const std::string claims =
      "{\"v\":1,\"typ\":\"cad.command\",\"iat\":" + std::to_string(seconds) + ",\"exp\":" +
      std::to_string(seconds + 120) + ",\"host\":" + host + ",\"document\":{\"id\":" +
      JsonQuote(hello.MemberOrNull("document").MemberOrNull("id").Text()) + "},\"command\":{\"commandId\":" +
      JsonQuote(commandId) +
      ",\"planId\":null,\"stepId\":null,\"kind\":\"export_model\",\"summary\":\"send the model\","
      "\"timeBudgetMs\":60000,\"modelId\":\"4b3c2d1e-0f9a-4b8c-9d7e-6f5a4b3c2d1e\",\"uploadUrl\":" +
      JsonQuote(url) + ",\"maxBytes\":209715200}}";
  const std::string header = std::string("{\"alg\":\"ES256\",\"kid\":\"") + Korvane::CadV2::BuildKey::kKeyId +
                             "\",\"typ\":\"kvn-cad+jws\"}";
  const std::string token =
      Korvane::CadV2::Testing::MintToken(*Korvane::CadV2::Testing::SigningKey::BuildKey(), header, claims);
  return Envelope("cad.command", ",\"host\":" + host + ",\"document\":" + document + ",\"payload\":{\"token\":\"" +
                                     token + "\"}");
}

class UnloadDuringUploadTest : public KorvaneEndToEnd::ModuleTestHome {
 protected:
  void SetUp() override {
    ModuleTestHome::SetUp();
    UnsetEnv("http_proxy");
    UnsetEnv("HTTP_PROXY");
    UnsetEnv("https_proxy");
    UnsetEnv("HTTPS_PROXY");
    UnsetEnv("all_proxy");
    UnsetEnv("ALL_PROXY");
    SetEnv("no_proxy", "127.0.0.1");
    SetEnv("NO_PROXY", "127.0.0.1");
  }

  // Loads and starts the module with the sample house open and the palette's page loaded,
  // lets `begin` start an upload that the server holds, then unloads the module and keeps
  // the host running before the server answers.
  void RunAndUnloadWhileHeld(LoopbackHttpServer& server, const std::function<void(SimHost&, Page&)>& begin) {
    SimHost host;
    std::string error;
    ASSERT_TRUE(host.LoadResources(ResourcePathForModule(KORVANE_ADDON_MODULE), &error)) << error;
    std::unique_ptr<AddOnModule> module = AddOnModule::Load(KORVANE_ADDON_MODULE, error);
    ASSERT_TRUE(module) << error;
    ASSERT_EQ(module->Attach(host.Table()), HostErr::NoError);
    auto session = std::make_unique<AddOnSession>(host, module->Entries());
    ASSERT_TRUE(session->Start());
    std::filesystem::create_directories(root / "project");
    ASSERT_EQ(OpenSampleProject(host.Project(), (root / "project").string()), 0);
    {
      Page page(host);
      ASSERT_TRUE(page.Open(error)) << error;
      page.Line("{\"op\":\"loaded\"}");
      begin(host, page);
      // A view extraction takes half a minute under ThreadSanitizer on a busy machine.
      const auto until = std::chrono::steady_clock::now() + 180s;
      while (server.Requests().empty() && std::chrono::steady_clock::now() < until) {
        page.Line("{\"op\":\"run\",\"ms\":20}");
      }
      ASSERT_EQ(server.Requests().size(), 1u) << "the upload never reached the server";
    }
    const auto stopping = std::chrono::steady_clock::now();
    session->Stop();
    EXPECT_EQ(session->Run().freeDataResult, HostErr::NoError);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);  // the held transfer noticed the stop
    session.reset();
    EXPECT_EQ(module->Detach(), HostErr::NoError);
    module.reset();  // the module's code is unmapped here

    host.Loop().RunFor(2s);
    gate.Open();
    std::this_thread::sleep_for(500ms);
    host.Loop().RunFor(500ms);
    EXPECT_EQ(host.OffMainThreadCalls(), 0u);
  }

  static Reply Held(Gate& gate) {
    Reply reply;
    reply.beforeAnswer = [&gate] { gate.Wait(); };
    return reply;
  }

  Gate gate;
};

TEST_F(UnloadDuringUploadTest, AnExportModelWhosePutIsHeldEndsWithTheModule) {
  if (!Korvane::CadV2::Testing::SigningKey::BuildKey()) GTEST_SKIP() << "the build was given its key";
  LoopbackHttpServer server([this](const ReceivedRequest&) { return Held(gate); });
  const std::string commandId = "cmd_4b3c2d1e-0f9a-4b8c-9d7e-6f5a4b3c2d1e";
  bool answered = true;
  RunAndUnloadWhileHeld(server, [&](SimHost&, Page& page) {
    page.Call("postCadMessage", Envelope("cad.hello", ",\"payload\":{\"minor\":1}"));
    const JsonValue hello = page.Pushed("cad.hello.result");
    ASSERT_TRUE(hello.IsObject()) << "no hello result";
    page.Call("postCadMessage", ExportModelCommand(hello, commandId, server.Url("/up/model.glb")));
    answered = !page.Pushed("cad.receipt").IsNull();
  });
  EXPECT_FALSE(answered);  // nothing was refused: the command went to the worker
  EXPECT_EQ(server.Requests()[0].method, "PUT");
  const std::string log = ReadFile(Logs() / "korvane.log");
  EXPECT_EQ(Count(log, "[INFO ] BackgroundJobs: export_model " + commandId + " stopped; its result is dropped"), 1u)
      << log;
  EXPECT_EQ(Count(log, "v2 export_model " + commandId), 0u);  // no receipt was made after the stop
  EXPECT_EQ(Count(log, "[INFO ] Korvane: FreeData"), 1u);
}

TEST_F(UnloadDuringUploadTest, AModelSendWhoseBeginIsHeldEndsWithTheModule) {
  // The backend's address is fixed in the build; the way there goes through this proxy,
  // which holds the tunnel the begin request asks for.
  LoopbackHttpServer proxy([this](const ReceivedRequest&) { return Held(gate); });
  SetEnv("https_proxy", proxy.Url());
  SetEnv("HTTPS_PROXY", proxy.Url());
  UnsetEnv("no_proxy");
  UnsetEnv("NO_PROXY");
  RunAndUnloadWhileHeld(proxy, [](SimHost& host, Page& page) {
    page.Call("onAuthToken", "tok-held");
    ASSERT_EQ(host.Shell().ChooseMenuItem(32500, 3), HostErr::NoError);  // Extract 3D Model
  });
  EXPECT_EQ(proxy.Requests()[0].method, "CONNECT");
  const std::string log = ReadFile(Logs() / "korvane.log");
  EXPECT_EQ(Count(log, "[INFO ] BackgroundJobs: model send stopped; its result is dropped"), 1u) << log;
  EXPECT_EQ(Count(log, "SendModel: begin OK"), 0u);
  EXPECT_EQ(Count(log, "[INFO ] Korvane: FreeData"), 1u);
}

TEST_F(UnloadDuringUploadTest, AViewExtractionWhoseUploadIsHeldEndsWithTheModule) {
  LoopbackHttpServer proxy([this](const ReceivedRequest&) { return Held(gate); });
  SetEnv("https_proxy", proxy.Url());
  SetEnv("HTTPS_PROXY", proxy.Url());
  UnsetEnv("no_proxy");
  UnsetEnv("NO_PROXY");
  ResetRenderState();
  RenderState().windowKind = HostWindowKind::Model3D;
  RunAndUnloadWhileHeld(proxy, [](SimHost&, Page& page) {
    page.Call("onAuthToken", "tok-held");
    page.Call("requestExtract", "{\"includeMask\":true}");
  });
  ResetRenderState();
  EXPECT_EQ(proxy.Requests()[0].method, "CONNECT");
  const std::string log = ReadFile(Logs() / "korvane.log");
  EXPECT_EQ(Count(log, "ExtractCommand: starting upload (hasMask=true)"), 1u) << log;
  EXPECT_EQ(Count(log, "[INFO ] BackgroundJobs: extraction upload stopped; its result is dropped"), 1u) << log;
  EXPECT_EQ(Count(log, "ExtractCommand: upload outcome="), 0u);
  EXPECT_EQ(Count(log, "[INFO ] Korvane: FreeData"), 1u);
}

}  // namespace
