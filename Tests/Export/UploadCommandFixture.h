#pragma once
// The simulated host with the sample house for the menu's upload commands (the model send,
// the view extraction): a private log folder, the settings at their defaults, a page that
// records what a command shows it, and the main thread's queue run until the command is
// over.

#include "Export/PageActions.h"
#include "HostSim/Core/SimHost.h"
#include "Platform/OS/Environment.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"
#include "Tests/HostSim/ProjectTestFixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::Testing {

class UploadCommandTest : public HostSimTest::SampleHouseTest {
 protected:
  void SetUp() override {
    HostSimTest::SampleHouseTest::SetUp();
    if (const char* old = Platform::OS::GetEnv("APPDATA")) oldAppData = old;
    Platform::OS::SetEnv("APPDATA", (folder / "roaming").string().c_str());
    Logger::Instance().Close();
    Settings::Instance().ResetToDefaults();
    ASSERT_TRUE(Logger::Instance().EnsureOpen());
  }
  void TearDown() override {
    Settings::Instance().ResetToDefaults();
    Logger::Instance().Close();
    if (oldAppData) {
      Platform::OS::SetEnv("APPDATA", oldAppData->c_str());
    } else {
      Platform::OS::UnsetEnv("APPDATA");
    }
    HostSimTest::SampleHouseTest::TearDown();
  }

  // The page of the palette as the command sees it; every push is recorded.
  PageActions RecordingPage() {
    PageActions page;
    page.exists = [this] { return paletteExists; };
    page.state = [this] { return state; };
    page.progress = [this](int percent, const std::string& label) {
      steps.push_back(std::to_string(percent) + " " + label);
    };
    page.complete = [this] { pageEvents.push_back("complete"); };
    page.error = [this](const std::string& text) { pageEvents.push_back("error " + text); };
    page.pullAuthToken = [this] {
      pageEvents.push_back("pull");
      if (!pulledToken.empty()) Settings::Instance().SetAuthToken(pulledToken);
    };
    return page;
  }

  // Runs the main thread's queue until the command is over and its messages are shown.
  bool WaitIdle(const std::function<bool()>& busy) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      MainThreadDispatcher::Drain(nullptr, nullptr, true);
      if (!busy() && BackgroundJobs::Instance().Count() == 0 && MainThreadDispatcher::SleepingCount() == 0 &&
          MainThreadDispatcher::QueuedCount() == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The host messages since the last Forget.
  std::vector<HostSim::SimReport> Reports() {
    std::vector<HostSim::SimReport> all = host.Shell().Reports();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())));
    return all;
  }
  void Forget() { seen = host.Shell().Reports().size(); }

  std::filesystem::path LogsFolder() const { return folder / "roaming" / "KorvaneAI" / "Archicad" / "logs"; }

  std::optional<std::string> oldAppData;
  bool paletteExists = true;
  PageActions::State state{true, true, true};
  std::vector<std::string> steps;
  std::vector<std::string> pageEvents;
  std::string pulledToken;  // what the page hands over when asked for a fresh token
  std::size_t seen = 0;
};

}  // namespace Korvane::Testing
