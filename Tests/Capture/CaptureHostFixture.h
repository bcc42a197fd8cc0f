#pragma once
// A simulated host with the sample house open and a temporary folder of its own, reached
// through the add-on's HostCall... functions, for the view pictures.

#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/SimView.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Render/SimRender.h"
#include "Platform/Host/HostTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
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
    ASSERT_EQ(HostSim::OpenSampleProject(host.Project(), folder.string()), 0);
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(nullptr);
    HostSim::ResetRenderState();
    HostSim::ResetViewState();
    std::error_code ignored;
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

  std::filesystem::path folder;
  HostSim::SimHost host;
};

}  // namespace CaptureTest
