// The four entry points against the simulated host, with the add-on linked in-process.

#include "LinkedEntries.h"
#include "ShellTestEnvironment.h"

#include "HostSim/Core/AddOnSession.h"
#include "Palette/WebAppPalette.h"
#include "Shell/AddOnIds.h"
#include "Shell/ModuleFilePath.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/StartMarker.h"
#include "Shell/TriggerFilePoller.h"

#include "Platform/Host/AddOnInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

using namespace Korvane;
using KorvaneTest::CountContaining;
using KorvaneTest::ReadFile;
using KorvaneTest::ReadLines;

namespace {

const char* kBanner = "KOR\\VANE: started, build KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)";

class StartUpTest : public KorvaneTest::HostedShellTest {
 protected:
  void TearDown() override {
    session.reset();
    TriggerFilePoller::SetThreadStarter(nullptr);
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
    HostedShellTest::TearDown();
  }
  bool Start() {
    session = std::make_unique<HostSim::AddOnSession>(*host, KorvaneTest::LinkedEntries());
    return session->Start();
  }
  void Stop() { session->Stop(); }

  // The host calls of the run, without the resource reads.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& c : host->Log().Entries()) {
      if (c.rfind("getIndString", 0) != 0 && c.rfind("event loop", 0) != 0) calls.push_back(c);
    }
    return calls;
  }

  std::unique_ptr<HostSim::AddOnSession> session;
};

TEST_F(StartUpTest, RunsEveryStepInTheHostsOrder) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(session->Run().addOnType, 2);
  EXPECT_EQ(session->Run().name, "KOR\\VANE");
  EXPECT_EQ(session->Run().description, "Send the current 3D view or the 3D model itself to KOR\\VANE.");
  EXPECT_TRUE(TriggerFilePoller::Running());
  Stop();
  EXPECT_FALSE(TriggerFilePoller::Running());

  const std::vector<std::string> expected = {
      "getResourceModule",
      "entry CheckEnvironment -> 2",
      "registerMenu 32500",
      "registerMenu 32501",
      "registerAddOnCommand KVNm 1",
      "entry RegisterInterface -> 0",
      "getAddOnPreferences",
      "installMenuHandler 32500",
      "installMenuHandler 32501",
      "getMenuItemFlags 32501:1",
      "setMenuItemFlags 32501:1=2",
      "getMenuItemFlags 32501:2",
      "setMenuItemFlags 32501:2=0",
      "getMenuItemFlags 32501:3",
      "setMenuItemFlags 32501:3=0",
      "getEditionFlags",
      "installAddOnCommandHandler KVNm 1",
      "registerPalette " + std::to_string(WebAppPalette::PaletteReference()),
      "registerProjectEventHandler 119",
      "entry Initialize -> 0",
      "entry FreeData -> 0",
  };
  EXPECT_EQ(Calls(), expected);

  const auto log = ReadLines(AppLog());
  ASSERT_GE(log.size(), 5u);
  EXPECT_NE(log[0].find(std::string("[INFO ] ") + kBanner), std::string::npos);
  EXPECT_NE(log[1].find("[INFO ] Korvane: Initialize"), std::string::npos);
  EXPECT_NE(log.back().find("[INFO ] Korvane: FreeData"), std::string::npos);
  const auto production = ReadLines(ProductionLog());
  ASSERT_EQ(production.size(), 2u);
  EXPECT_NE(production[0].find(" startup " + ModuleFilePath() +
                               ": webapp source=production url=https://app.korvane.example/?embed=archicad "
                               "allowedOrigins=[https://app.korvane.example]"),
            std::string::npos);
  EXPECT_NE(production[1].find(" host edition mode=0x0 education=false demo=false"), std::string::npos);
  EXPECT_EQ(Platform::OS::GetEnv(kStartedPidVariable), std::to_string(ProcessId()));
  EXPECT_EQ(host->OffMainThreadCalls(), 0u);
}

TEST_F(StartUpTest, UnreadableNameStringsDoNotStopTheStart) {
  host->Faults().FailAlways("getIndString", HostErr::GeneralError);
  ASSERT_TRUE(Start());
  EXPECT_EQ(session->Run().addOnType, 2);
  EXPECT_EQ(session->Run().name, "");
  Stop();
}

TEST_F(StartUpTest, LogsTheBannerOncePerProcess) {
  env.Set(kStartedPidVariable, "1");  // inherited from another process: overwritten
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Start());
    Stop();
    host->Log().Clear();
  }
  const auto log = ReadLines(AppLog());
  EXPECT_EQ(CountContaining(log, kBanner), 1u);
  EXPECT_EQ(CountContaining(log, "Korvane: Initialize"), 2u);
  EXPECT_EQ(CountContaining(log, "Korvane: FreeData"), 2u);
}

TEST_F(StartUpTest, WithoutARoamingFolderTheLogStaysClosedAndTheMarkerUnset) {
  RemoveRoamingFolder();
  ASSERT_TRUE(Start());
  Stop();
  EXPECT_EQ(Platform::OS::GetEnv(kStartedPidVariable), nullptr);
  EXPECT_FALSE(std::filesystem::exists(LogsFolder()));
}

TEST_F(StartUpTest, ARefusedMenuRegistrationStopsRegisterInterface) {
  host->Faults().Fail("registerMenu", static_cast<GSErrCode>(0x81060042u), 1, 1);
  ASSERT_FALSE(Start());
  EXPECT_EQ(session->Run().registerResult, static_cast<GSErrCode>(0x81060042u));
  EXPECT_FALSE(session->Run().initializeResult.has_value());
  EXPECT_TRUE(host->Shell().AddOnCommands().empty());
}

TEST_F(StartUpTest, ARefusedSettingsMenuHandlerStopsInitializeWithTheHostsCode) {
  host->Faults().Fail("installMenuHandler", static_cast<GSErrCode>(0x81060099u), 1, 1);
  ASSERT_FALSE(Start());
  EXPECT_EQ(session->Run().initializeResult, static_cast<GSErrCode>(0x81060099u));
  EXPECT_NE(host->Shell().Menu(kMainMenuStrings)->handler, nullptr);
  EXPECT_EQ(host->Shell().Menu(kSettingsMenuStrings)->handler, nullptr);
  EXPECT_EQ(host->Shell().AddOnCommands().at(0).handler, nullptr);
  EXPECT_TRUE(host->Shell().Palettes().empty());
  EXPECT_TRUE(host->Shell().EventHandlers().empty());
  EXPECT_FALSE(TriggerFilePoller::Running());
  Stop();  // the log that Initialize opened is closed again
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "Korvane: FreeData"), 1u);
}

TEST_F(StartUpTest, ARefusedPaletteRegistrationKeepsTheDispatcherAndStartsNoPoller) {
  host->Faults().Fail("registerPalette", static_cast<GSErrCode>(0x81060077u));
  ASSERT_FALSE(Start());
  EXPECT_EQ(session->Run().initializeResult, static_cast<GSErrCode>(0x81060077u));
  EXPECT_NE(host->Shell().AddOnCommands().at(0).handler, nullptr);
  EXPECT_TRUE(host->Shell().EventHandlers().empty());
  EXPECT_FALSE(TriggerFilePoller::Running());
  Stop();
  EXPECT_EQ(session->Run().freeDataResult, HostErr::NoError);
}

TEST_F(StartUpTest, ARefusedDispatcherHandlerIsOnlyAWarning) {
  host->Faults().Fail("installAddOnCommandHandler", HostErr::GeneralError);
  host->Faults().Fail("registerProjectEventHandler", HostErr::GeneralError);  // ignored
  ASSERT_TRUE(Start());
  Stop();
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[WARN ] Korvane: main-thread dispatcher handler not installed"), 1u);
}

TEST_F(StartUpTest, AMissingEditionCallReadsAsZero) {
  HostEditionFlags flags;
  flags.mode = 0x1A;
  flags.education = 1;
  host->Shell().SetEditionFlags(flags);
  ASSERT_TRUE(Start());
  Stop();
  EXPECT_EQ(CountContaining(ReadLines(ProductionLog()), "host edition mode=0x1a education=true demo=false"), 1u);
  host->Shell().SetEditionFlags(std::nullopt);
  ASSERT_TRUE(Start());
  Stop();
  EXPECT_EQ(CountContaining(ReadLines(ProductionLog()), "host edition mode=0x0 education=false demo=false"), 1u);
}

TEST_F(StartUpTest, APollerThreadThatCannotStartLeavesThePollerOff) {
  TriggerFilePoller::SetThreadStarter([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_TRUE(Start());
  EXPECT_FALSE(TriggerFilePoller::Running());
  Stop();
  EXPECT_EQ(CountContaining(ReadLines(AppLog()), "[WARN ] Korvane: trigger-file poller not started"), 1u);
}

TEST_F(StartUpTest, TheSettingsFileWinsOverTheHostBlockAndSetsTheCheckMarks) {
  std::filesystem::create_directories(SettingsFile().parent_path());
  std::ofstream(SettingsFile()) << "debugDump=true\nincludeMask=false\n";
  ASSERT_TRUE(Start());
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), 0);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 2), kMenuItemChecked);
  Stop();
}

TEST_F(StartUpTest, NoSecretReachesEitherLog) {
  const std::string token = "tok_9f8e7d6c5b4a";
  const std::string jwt = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.c2lnbmF0dXJlLWJ5dGVz";
  const std::string secret = "s3cr3tSig";
  ASSERT_TRUE(Start());
  LogInfo("Uploader: PUT https://up.example/m.glb?X-Amz-Signature=" + secret + "&x=1 sent");
  LogWarn("Uploader: header Authorization: Bearer " + token);
  HostLog("v2 command token " + jwt + " verified");
  HostLog("palette: page https://app.korvane.example/cb#access_token=" + secret);
  LogInfo("SendModel: Bearer " + jwt);
  Stop();
  for (const auto& path : {AppLog(), ProductionLog()}) {
    const std::string text = ReadFile(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.find(token), std::string::npos) << path;
    EXPECT_EQ(text.find(jwt), std::string::npos) << path;
    EXPECT_EQ(text.find("eyJhbGci"), std::string::npos) << path;
    EXPECT_EQ(text.find(secret), std::string::npos) << path;
  }
  EXPECT_NE(ReadFile(ProductionLog()).find("v2 command token [jwt redacted] verified"), std::string::npos);
}

}  // namespace
