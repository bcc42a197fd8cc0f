#pragma once
// A private home for one test that loads the built module: APPDATA, LOCALAPPDATA,
// USERPROFILE and HOME point into a fresh temporary folder, the start marker is unset, and
// every variable it or the test changes is put back at the end.

#include "Platform/OS/Environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace KorvaneEndToEnd {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ModuleTestHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("korvane-e2e-" + std::to_string(::getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    SetEnv("APPDATA", (root / "roaming").string());
    SetEnv("LOCALAPPDATA", (root / "local").string());
    SetEnv("USERPROFILE", (root / "home").string());
    SetEnv("HOME", (root / "home").string());
    UnsetEnv("KORVANE_ARCHICAD_STARTED_PID");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) Platform::OS::SetEnv(name.c_str(), value->c_str());
      else Platform::OS::UnsetEnv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path Logs() const { return root / "roaming" / "KorvaneAI" / "Archicad" / "logs"; }

  void SetEnv(const char* name, const std::string& value) {
    Remember(name);
    Platform::OS::SetEnv(name, value.c_str());
  }
  void UnsetEnv(const char* name) {
    Remember(name);
    Platform::OS::UnsetEnv(name);
  }

  std::filesystem::path root;

 private:
  void Remember(const char* name) {
    if (saved.count(name) != 0) return;
    const char* v = Platform::OS::GetEnv(name);
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved;
};

}  // namespace KorvaneEndToEnd
