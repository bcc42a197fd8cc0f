// The built add-on module, loaded the way the host loads it.

#include "HostSim/Core/AddOnModule.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "ModuleTestHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace HostSim;
using KorvaneEndToEnd::Count;
using KorvaneEndToEnd::ReadFile;

namespace {

class ModuleLoadTest : public KorvaneEndToEnd::ModuleTestHome {
 protected:
  // One host run of the module at `modulePath`: load, start, pump, stop, unload.
  void RunOnce(const std::string& modulePath, std::vector<std::string>* calls = nullptr) {
    SimHost host;
    std::string error;
    ASSERT_TRUE(host.LoadResources(ResourcePathForModule(modulePath), &error)) << error;
    auto module = AddOnModule::Load(modulePath, error);
    ASSERT_TRUE(module) << error;
    ASSERT_EQ(module->Attach(host.Table()), HostErr::NoError);
    {
      AddOnSession session(host, module->Entries());
      ASSERT_TRUE(session.Start());
      EXPECT_EQ(host.Shell().ChooseMenuItem(32501, 2), HostErr::NoError);  // Save Debug Capture
      host.Loop().RunFor(std::chrono::milliseconds(50));
      session.Stop();
      EXPECT_EQ(session.Run().freeDataResult, HostErr::NoError);
    }
    EXPECT_EQ(module->Detach(), HostErr::NoError);
    EXPECT_EQ(host.OffMainThreadCalls(), 0u);
    if (calls) *calls = host.Log().Entries();
  }
};

TEST_F(ModuleLoadTest, ExportsOnlyTheTwoHostInterfaceFunctions) {
  void* handle = ::dlopen(KORVANE_ADDON_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(handle, "GetExportedFuncAddrs"), nullptr);
  EXPECT_NE(::dlsym(handle, "SetImportedFuncAddrs"), nullptr);
  EXPECT_EQ(::dlsym(handle, "_Z10Initializev"), nullptr);
  EXPECT_EQ(::dlsym(handle, "_ZN8Platform19SetCurrentHostTableEPK17HostFunctionTable"), nullptr);
  auto setImported = reinterpret_cast<SetImportedFuncAddrsProc>(::dlsym(handle, "SetImportedFuncAddrs"));
  HostFunctionTable foreign;
  foreign.structSize = sizeof(HostFunctionTable) + 8;
  EXPECT_NE(setImported(kAddOnInterfaceFormat, &foreign), HostErr::NoError);
  EXPECT_NE(setImported(kAddOnInterfaceFormat + 1, nullptr), HostErr::NoError);
  ::dlclose(handle);
}

TEST_F(ModuleLoadTest, StartsAndStopsInTheHostsOrderAndLogsTheBannerOnceAcrossTwoLoads) {
  std::vector<std::string> calls;
  RunOnce(KORVANE_ADDON_MODULE, &calls);
  RunOnce(KORVANE_ADDON_MODULE);

  std::vector<std::string> entries;
  for (const auto& c : calls) {
    if (c.rfind("entry ", 0) == 0 || c.rfind("registerMenu", 0) == 0 || c.rfind("registerPalette", 0) == 0 ||
        c.rfind("installAddOnCommandHandler", 0) == 0 || c.rfind("registerProjectEventHandler", 0) == 0) {
      const bool oneWord = c.rfind("registerPalette", 0) == 0;
      entries.push_back(c.substr(0, oneWord ? c.find(' ') : c.find(' ', c.find(' ') + 1)));
    }
  }
  const std::vector<std::string> expected = {
      "entry CheckEnvironment", "registerMenu 32500",     "registerMenu 32501",
      "entry RegisterInterface", "installAddOnCommandHandler KVNm", "registerPalette",
      "registerProjectEventHandler 119", "entry Initialize", "entry FreeData"};
  EXPECT_EQ(entries, expected);

  const std::string log = ReadFile(Logs() / "korvane.log");
  EXPECT_EQ(Count(log, "KOR\\VANE: started, build KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)"), 1u);
  EXPECT_EQ(Count(log, "[INFO ] Korvane: Initialize"), 2u);
  EXPECT_EQ(Count(log, "[INFO ] Korvane: FreeData"), 2u);
  EXPECT_EQ(Count(log, "TriggerFilePoller: stopped"), 2u);
  EXPECT_EQ(Count(ReadFile(Logs() / "production-build.log"), " startup "), 2u);
  // The toggle saved settings.cfg each time: on, then off again.
  EXPECT_NE(ReadFile(root / "roaming" / "KorvaneAI" / "Archicad" / "settings.cfg").find("debugDump=false"),
            std::string::npos);
}

TEST_F(ModuleLoadTest, LogsNoSecretThatAPathCarries) {
  // The start-up line names the module's path: one that carries a secret query, a bearer
  // token and a JWT must reach neither log.
  const std::string secret = "Q9secretQ9";
  const std::string token = "T9tokenT9";
  const std::string jwt = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl";
  const fs::path folder = root / ("m?access_token=" + secret + "&v=1 Bearer " + token + " " + jwt);
  fs::create_directories(folder);
  fs::copy_file(KORVANE_ADDON_MODULE, folder / "KorvaneAddOn.so");
  fs::copy_file(ResourcePathForModule(KORVANE_ADDON_MODULE), folder / "KorvaneAddOn.rsrc");
  RunOnce((folder / "KorvaneAddOn.so").string());
  for (const char* file : {"korvane.log", "production-build.log"}) {
    const std::string text = ReadFile(Logs() / file);
    EXPECT_NE(text.find("startup "), std::string::npos) << file;
    EXPECT_EQ(text.find(secret), std::string::npos) << file;
    EXPECT_EQ(text.find(token), std::string::npos) << file;
    EXPECT_EQ(text.find(jwt), std::string::npos) << file;
    EXPECT_NE(text.find("[query redacted]"), std::string::npos) << file;
  }
}

TEST_F(ModuleLoadTest, TheHostSimProgramRunsTwoCyclesAndExitsCleanly) {
  const fs::path out = root / "hostsim.out";
  const std::string command = std::string("'") + KORVANE_HOSTSIM + "' --module '" + KORVANE_ADDON_MODULE +
                              "' --cycles 2 --run-ms 20 --choose 32501:1 > '" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_EQ(Count(text, "start-up: CheckEnvironment -> 2, RegisterInterface -> 0, Initialize -> 0 (running)"), 2u);
  EXPECT_EQ(Count(text, "32500 \"KOR\\VANE\": Show KOR\\VANE Panel, Extract View, Extract 3D Model, View Logs"), 2u);
  EXPECT_EQ(Count(text, "shut-down: FreeData -> 0"), 2u);
  EXPECT_EQ(Count(text, "project: opened "), 2u);  // the sample house, from its file
  EXPECT_EQ(Count(text, "Sample House.pln ("), 2u);
  EXPECT_EQ(Count(text, "hostsim: module unloaded"), 2u);
  EXPECT_EQ(Count(text, "KOR\\VANE: started, build"), 1u);
  EXPECT_EQ(Count(text, "KOR\\VANE: Semantic Mask is OFF"), 1u);
  EXPECT_EQ(Count(text, "KOR\\VANE: Semantic Mask is ON"), 1u);
}

}  // namespace
