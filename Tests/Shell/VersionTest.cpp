#include "Shell/Version.h"

#include "HostSim/Core/SimResources.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane {
namespace {

TEST(Version, TextsAreExactlyTheReleasedOnes) {
  EXPECT_STREQ(VersionText(), "1.3.5");
  EXPECT_STREQ(PluginVersionText(), "1.3.5");
  EXPECT_STREQ(HostVersionText(), "30");
  EXPECT_STREQ(PlatformText(), "win");
  EXPECT_STREQ(UserAgentText(), "KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)");
  EXPECT_STREQ(StartedBannerText(), "KOR\\VANE: started, build KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)");
}

TEST(Version, TheProductNameHoldsOneRealBackslash) {
  const std::string banner = StartedBannerText();
  const std::string name = banner.substr(0, 8);
  EXPECT_EQ(name.size(), 8u);
  const unsigned char expected[] = {'K', 'O', 'R', 0x5C, 'V', 'A', 'N', 'E'};
  for (std::size_t i = 0; i < name.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(name[i]), expected[i]) << i;
  EXPECT_EQ(banner.find("\\\\"), std::string::npos);
  EXPECT_EQ(banner.substr(8, 2), ": ");
  EXPECT_EQ(banner.find(UserAgentText()), banner.size() - std::string(UserAgentText()).size());
}

TEST(Version, TheAddOnFileCarriesTheMatchingFileVersion) {
  const HostSim::SimResourcesResult resources = HostSim::ReadSimResources(KORVANE_RESOURCE_FILE);
  ASSERT_TRUE(resources.ok) << resources.error;
  EXPECT_EQ(resources.resources.fileVersion, std::string(VersionText()) + ".0");
}

}  // namespace
}  // namespace Korvane
