#pragma once
// A private set of user folders for one test: APPDATA, LOCALAPPDATA, USERPROFILE and HOME
// point into a fresh temporary folder, the XDG variables are unset, and everything is put
// back when the test ends. The add-on's process-wide objects are reset around each test.

#include "HostSim/Core/SimHost.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"

#include "Platform/Host/HostTable.h"
#include "Platform/OS/Environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace KorvaneTest {

class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    Remember(name);
    Platform::OS::SetEnv(name, value.c_str());
  }
  void Unset(const char* name) {
    Remember(name);
    Platform::OS::UnsetEnv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) Platform::OS::SetEnv(name.c_str(), value->c_str());
      else Platform::OS::UnsetEnv(name.c_str());
    }
  }

 private:
  void Remember(const char* name) {
    if (saved_.count(name) != 0) return;
    const char* v = Platform::OS::GetEnv(name);
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// A temporary home for one test, and the add-on's singletons back at their defaults.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("korvane-shell-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home");
    env.Set("APPDATA", (root / "roaming").string());
    env.Set("LOCALAPPDATA", (root / "local").string());
    env.Set("USERPROFILE", (root / "home").string());
    env.Set("HOME", (root / "home").string());
    env.Unset("XDG_CONFIG_HOME");
    env.Unset("XDG_DATA_HOME");
    env.Unset("KORVANE_ARCHICAD_STARTED_PID");
    Korvane::Logger::Instance().Close();
    Korvane::Settings::Instance().ResetToDefaults();
  }
  void TearDown() override {
    Korvane::Logger::Instance().Close();
    Korvane::Settings::Instance().ResetToDefaults();
    Platform::SetCurrentHostTable(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path LogsFolder() const { return root / "roaming" / "KorvaneAI" / "Archicad" / "logs"; }
  std::filesystem::path AppLog() const { return LogsFolder() / "korvane.log"; }
  std::filesystem::path ProductionLog() const { return LogsFolder() / "production-build.log"; }
  std::filesystem::path SettingsFile() const { return root / "roaming" / "KorvaneAI" / "Archicad" / "settings.cfg"; }

  // No roaming folder from any source.
  void RemoveRoamingFolder() {
    env.Unset("APPDATA");
    env.Unset("HOME");
    env.Unset("XDG_CONFIG_HOME");
  }

  std::filesystem::path root;
  ScopedEnv env;
};

// A shell test with a simulated host that holds the add-on's resources and is current.
class HostedShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    host = std::make_unique<HostSim::SimHost>();
    std::string error;
    ASSERT_TRUE(host->LoadResources(KORVANE_RESOURCE_FILE, &error)) << error;
    Platform::SetCurrentHostTable(host->Table());
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<HostSim::SimHost> host;
};

// A hosted shell test whose host drains the add-on's dispatcher, with the log open.
class DispatchingShellTest : public HostedShellTest {
 protected:
  void SetUp() override {
    HostedShellTest::SetUp();
    ASSERT_EQ(Korvane::MainThreadDispatcher::RegisterCommand(), HostErr::NoError);
    ASSERT_EQ(Korvane::MainThreadDispatcher::InstallHandler(), HostErr::NoError);
    ASSERT_TRUE(Korvane::Logger::Instance().EnsureOpen());
  }
};

}  // namespace KorvaneTest
