#include "ShellTestEnvironment.h"

#include "Shell/AddOnIds.h"
#include "Shell/MenuCommands.h"
#include "Shell/Settings.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Korvane;

namespace {

class ModelCommandsTest : public KorvaneTest::HostedShellTest {
 protected:
  void TearDown() override {
    SetSendModelAction({});
    SetExportModelAction({});
    HostedShellTest::TearDown();
  }
};

// The menu item and the trigger commands read settings.cfg first, then run what start-up
// handed in; a refusal's code stays with the command.
TEST_F(ModelCommandsTest, SendAndExportReloadSettingsThenRunTheirActions) {
  std::filesystem::create_directories(SettingsFile().parent_path());
  std::ofstream(SettingsFile()) << "buildingOnly=false\n";
  int sends = 0, exports = 0;
  bool buildingOnlySeen = true;
  SetSendModelAction([&] {
    ++sends;
    buildingOnlySeen = Settings::Instance().buildingOnly;
    return static_cast<GSErrCode>(0x81060001u);
  });
  SetExportModelAction([&] {
    ++exports;
    return HostErr::NoError;
  });
  ASSERT_EQ(HostCallRegisterMenu(kMainMenuStrings, 0, 0, 0), HostErr::NoError);
  ASSERT_EQ(HostCallInstallMenuHandler(kMainMenuStrings, &HandleMenuCommand), HostErr::NoError);
  EXPECT_EQ(host->Shell().ChooseMenuItem(kMainMenuStrings, 3), HostErr::NoError);
  EXPECT_EQ(sends, 1);
  EXPECT_FALSE(buildingOnlySeen);
  EXPECT_EQ(DoExportModel(), HostErr::NoError);
  EXPECT_EQ(exports, 1);
  EXPECT_EQ(sends, 1);

  // Without actions the commands only reload the settings.
  SetSendModelAction({});
  SetExportModelAction({});
  EXPECT_EQ(DoSendModel(), HostErr::NoError);
  EXPECT_EQ(DoExportModel(), HostErr::NoError);
}

}  // namespace
