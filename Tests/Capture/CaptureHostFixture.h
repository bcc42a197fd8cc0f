/*
 * Gives each test a fresh host and puts the process-wide state back afterwards. The host table,
 * the view and render states, the APPDATA variable and the logger are shared by the whole process,
 * so SetUp points them at this test's objects and folder, and TearDown undoes that before the
 * members are destroyed. Tests change the simulated host through Render() and Model() and read
 * results from the same objects, the temporary folder or the log.
 */
#pragma once
// A simulated host with the sample house open and a temporary folder of its own, reached
// through the add-on's HostCall... functions, for the view pictures; the add-on's log goes
// to a folder of the test's own.

#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/SimView.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Render/SimRender.h"
#include "Platform/Host/HostTable.h"
#include "Platform/OS/Environment.h"
#include "Shell/Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace CaptureTest {

class CaptureHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() / ("korvane-capture-test-" + std::to_string(random()));
    std::filesystem::create_directories(folder / "temp");
    Platform::SetCurrentHostTable(host.Table());
    HostSim::ResetViewState();
    HostSim::ResetRenderState();
    HostSim::RenderState().temporaryFolder = folder / "temp";
    if (const char* appData = Platform::OS::GetEnv("APPDATA")) oldAppData = appData;
    Platform::OS::SetEnv("APPDATA", (folder / "roaming").string().c_str());
    // The log is closed and opened again after APPDATA has changed, or it could stay in the folder
    // it was opened in before.
    Korvane::Logger::Instance().Close();
    ASSERT_TRUE(Korvane::Logger::Instance().EnsureOpen());
    ASSERT_EQ(HostSim::OpenSampleProject(host.Project(), folder.string()), 0);
  }
  void TearDown() override {
    Korvane::Logger::Instance().Close();
    if (oldAppData) {
      Platform::OS::SetEnv("APPDATA", oldAppData->c_str());
    } else {
      Platform::OS::UnsetEnv("APPDATA");
    }
    // The table came from the host member, which dies with this fixture, so it is withdrawn first.
    Platform::SetCurrentHostTable(nullptr);
    HostSim::ResetRenderState();
    HostSim::ResetViewState();
    std::error_code ignored;
    // With an error code this does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(folder, ignored);
  }

  HostSim::SimRenderState& Render() { return HostSim::RenderState(); }
  HostSim::SimModel& Model() { return host.Project().Model(); }
  // Files left in the host's temporary folder.
  std::size_t TempFiles() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "temp")) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  // korvane.log so far.
  std::string LogText() const {
    std::ifstream in(folder / "roaming" / "KorvaneAI" / "Archicad" / "logs" / "korvane.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t LogCount(const std::string& part) const {
    const std::string text = LogText();
    std::size_t n = 0;
    // The search goes on after the whole match, so "aa" is counted once in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  std::filesystem::path folder;
  HostSim::SimHost host;
  std::optional<std::string> oldAppData;
};

}  // namespace CaptureTest
