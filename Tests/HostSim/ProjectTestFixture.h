#pragma once
// A simulated host with the sample house open, in a folder of its own, reached through
// the add-on's HostCall... functions.

#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/SampleProject.h"
#include "Platform/Host/HostTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace HostSimTest {

class SampleHouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() / ("korvane-project-test-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    Platform::SetCurrentHostTable(host.Table());
    ASSERT_EQ(HostSim::OpenSampleProject(host.Project(), folder.string()), 0);
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 public:

  HostSim::SimModel& Model() { return host.Project().Model(); }
  // The GUIDs of the sample's elements of a type, in listing order.
  std::vector<API_Guid> OfType(API_ElemTypeID type) {
    std::vector<API_Guid> guids;
    for (const HostSim::SimElement& e : Model().elements) {
      if (e.type == type) guids.push_back(e.guid);
    }
    return guids;
  }
  std::string SamplePath() const { return (folder / HostSim::kSampleProjectFileName).string(); }

  std::filesystem::path folder;
  HostSim::SimHost host;
};

}  // namespace HostSimTest
