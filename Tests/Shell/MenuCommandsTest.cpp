/*
 * Drives the menu commands, the desktop opener and the trigger-file poller, mostly through a test
 * host, and checks what they leave behind: item flags, the settings file, reports to the user and
 * log lines. In the menu tests a choice travels through the host to HandleMenuCommand. In the
 * poller tests trigger files are put in the settings folder and taken by the poller's own thread,
 * while their commands run on the main thread through MainThreadDispatcher. Those tests therefore
 * register and install the dispatcher before Start and must run the host's loop for a command to
 * be carried out.
 */
#include "ShellTestEnvironment.h"

#include "Shell/AddOnIds.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/MenuCommands.h"
#include "Shell/TriggerFilePoller.h"

#include "Platform/OS/DesktopOpener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace Korvane;
using KorvaneTest::ReadFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class MenuCommandsTest : public KorvaneTest::HostedShellTest {
 protected:
  void SetUp() override {
    HostedShellTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test chooses an item of a
    // menu that was not registered. Both menus share one handler, which tells them apart by the
    // menu reference in its parameters.
    ASSERT_EQ(HostCallRegisterMenu(kMainMenuStrings, 0, 0, 0), HostErr::NoError);
    ASSERT_EQ(HostCallRegisterMenu(kSettingsMenuStrings, 0, 0, 0), HostErr::NoError);
    ASSERT_EQ(HostCallInstallMenuHandler(kMainMenuStrings, &HandleMenuCommand), HostErr::NoError);
    ASSERT_EQ(HostCallInstallMenuHandler(kSettingsMenuStrings, &HandleMenuCommand), HostErr::NoError);
  }
  void TearDown() override {
    // The opener is set through a free function, not held by the fixture, so one test's script
    // would reach the next. Doing this here also covers a test that ends early on a failed
    // assertion.
    Platform::OS::SetDesktopOpener("");
    HostedShellTest::TearDown();
  }
};

TEST_F(MenuCommandsTest, ChoosingSemanticMaskTwiceReturnsToTheFirstState) {
  // Registering leaves the items unmarked, so the marks are first brought in line with the
  // settings. The mask is on by default, hence item 1 starts checked and the first choice turns it
  // off.
  RefreshSettingsMenuChecks();
  ASSERT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), kMenuItemChecked);
  EXPECT_EQ(host->Shell().ChooseMenuItem(kSettingsMenuStrings, 1), HostErr::NoError);
  EXPECT_FALSE(Settings::Instance().ExtractBlock().includeMask);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), 0);
  EXPECT_NE(ReadFile(SettingsFile()).find("includeMask=false\n"), std::string::npos);
  EXPECT_EQ(host->Shell().ChooseMenuItem(kSettingsMenuStrings, 1), HostErr::NoError);
  EXPECT_TRUE(Settings::Instance().ExtractBlock().includeMask);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), kMenuItemChecked);
  EXPECT_NE(ReadFile(SettingsFile()).find("includeMask=true\n"), std::string::npos);
  const auto reports = host->Shell().Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "KOR\\VANE: Semantic Mask is OFF (uploads the 3D view only).");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that leaves the rest of the message free.
  EXPECT_EQ(reports[1].text.rfind("KOR\\VANE: Semantic Mask is ON.", 0), 0u);
  EXPECT_FALSE(reports[0].attention);
}

TEST_F(MenuCommandsTest, EachToggleFlipsItsOwnFlagAndKeepsOtherItemFlags) {
  // A bit besides the check mark shows whether the handler adds to the flags or overwrites them:
  // item 3 must end with both bits, not with kMenuItemChecked alone.
  GSFlags flags = 0x10;
  ASSERT_EQ(HostCallSetMenuItemFlags(MenuItemRef{kSettingsMenuStrings, 3}, flags), HostErr::NoError);
  EXPECT_EQ(host->Shell().ChooseMenuItem(kSettingsMenuStrings, 2), HostErr::NoError);
  EXPECT_EQ(host->Shell().ChooseMenuItem(kSettingsMenuStrings, 3), HostErr::NoError);
  EXPECT_TRUE(Settings::Instance().ExtractBlock().debugDump);
  EXPECT_TRUE(Settings::Instance().ExtractBlock().maskSplitInstances);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 2), kMenuItemChecked);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 3), 0x10 | kMenuItemChecked);
  const auto reports = host->Shell().Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text.rfind("KOR\\VANE: mask colors are now PER ELEMENT.", 0), 0u);
}

TEST_F(MenuCommandsTest, ARefusedFlagReadLeavesTheMarkAlone) {
  // The fault hits one read only, so the same call fails first and then succeeds. Without the
  // item's current flags there is nothing to add the mark to, and writing anyway could wipe its
  // other bits.
  host->Faults().Fail("getMenuItemFlags", HostErr::GeneralError);
  SetSettingsMenuCheck(1, true);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), 0);
  SetSettingsMenuCheck(1, true);
  EXPECT_EQ(host->Shell().ItemFlags(kSettingsMenuStrings, 1), kMenuItemChecked);
}

TEST_F(MenuCommandsTest, OtherItemsAndMenusDoNothing) {
  EXPECT_EQ(HandleMenuCommand(nullptr), static_cast<GSErrCode>(0x81060068u));
  // Settings items 0 and 4 lie just outside the toggles 1 to 3, and main item 5 follows item 4,
  // which opens the logs. Unknown items are answered with NoError, unlike null parameters.
  for (const MenuItemRef ref : {MenuItemRef{kMainMenuStrings, 5}, MenuItemRef{kSettingsMenuStrings, 0},
                                MenuItemRef{kSettingsMenuStrings, 4}, MenuItemRef{1234, 1}}) {
    MenuParams params;
    params.menuItemRef = ref;
    EXPECT_EQ(HandleMenuCommand(&params), HostErr::NoError);
  }
  EXPECT_TRUE(host->Shell().Reports().empty());
  // A toggle saves the settings at once, so the missing file shows that none of them ran.
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(MenuCommandsTest, ViewLogsWithoutARoamingFolderAlertsTheUser) {
  RemoveRoamingFolder();
  // The handler still returns NoError; the failure reaches the user only as a report, with
  // attention set where the toggles leave it unset.
  EXPECT_EQ(host->Shell().ChooseMenuItem(kMainMenuStrings, 4), HostErr::NoError);
  const auto reports = host->Shell().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "KOR\\VANE: could not open the log folder.");
  EXPECT_TRUE(reports[0].attention);
}

TEST_F(MenuCommandsTest, ViewLogsHandsTheFolderToTheOpenerAsOneArgument) {
  // A folder name a shell would split and run: the opener must see it whole.
  env.Set("APPDATA", (root / "odd name; touch pwned $(id)").string());
  const fs::path record = root / "opened.txt";
  const fs::path opener = root / "opener.sh";
  // The opener runs on its own; it renames its record into place whole, so that the record
  // is never seen half written.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string() << ".part' && mv '"
                        << record.string() << ".part' '" << record.string() << "'\n";
  // The temporary stream above closes at the end of its statement, so the script is complete here.
  // A newly written file has no execute right, and without it the script could not be started.
  fs::permissions(opener, fs::perms::owner_all);
  Platform::OS::SetDesktopOpener(opener.string());
  EXPECT_EQ(host->Shell().ChooseMenuItem(kMainMenuStrings, 4), HostErr::NoError);
  EXPECT_TRUE(host->Shell().Reports().empty());
  // Running out of time is no failure by itself, but the record is then missing and the comparison
  // below cannot hold.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // The script wrote its argument count, a bar and its first argument, so "1|" followed by the
  // full path proves that neither the blanks nor the semicolon split the name.
  EXPECT_EQ(ReadFile(record), "1|" + (root / "odd name; touch pwned $(id)" / "KorvaneAI" / "Archicad" / "logs").string());
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// An empty path names nothing, a leading dash could be read as an option by the program that gets
// it, and a line break does not belong in a path handed on as one argument.
TEST(OpenWithDesktop, RefusesPathsThatAreNotOneArgument) {
  EXPECT_FALSE(Platform::OS::OpenWithDesktop(""));
  EXPECT_FALSE(Platform::OS::OpenWithDesktop("--help"));
  EXPECT_FALSE(Platform::OS::OpenWithDesktop("/tmp/a\nb"));
}

class TriggerFilePollerTest : public KorvaneTest::HostedShellTest {
 protected:
  void TearDown() override {
    // The thread is released before Stop, because a Stop that waits for a thread still held at the
    // gate would never return. A test that failed before its own release arrives here in that
    // state.
    LetThePollerGo();
    TriggerFilePoller::Stop();
    TriggerFilePoller::SetThreadStarter({});
    // Drained once the poller has stopped, so that it can queue nothing more that would carry over
    // into the next test.
    MainThreadDispatcher::Drain(nullptr, nullptr, true);
    HostedShellTest::TearDown();
  }
  fs::path Folder() const { return SettingsFile().parent_path(); }

  // The poller's thread waits for LetThePollerGo before it begins, so that its first check,
  // two seconds after that, finds every trigger made until then however slow this thread is.
  void HoldThePoller() {
    // Call this before Start, which uses the starter. The starter and the thread each hold a copy
    // of the shared future, so waiting does not reach back into the fixture.
    TriggerFilePoller::SetThreadStarter([go = go_](std::function<void()> body) {
      return std::thread([go, body = std::move(body)] {
        go.wait();
        body();
      });
    });
  }
  void LetThePollerGo() {
    // A promise throws when it is set twice, and TearDown calls this again after tests that have
    // already released the thread.
    if (!letGo_) release_.set_value();
    letGo_ = true;
  }

 private:
  std::promise<void> release_;
  // Must stay below release_, since members are initialised in the order of their declaration.
  std::shared_future<void> go_ = release_.get_future().share();
  bool letGo_ = false;
};

TEST_F(TriggerFilePollerTest, RemovesStaleTriggersAndConsumesNewOnes) {
  ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), HostErr::NoError);
  ASSERT_EQ(MainThreadDispatcher::InstallHandler(), HostErr::NoError);
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  fs::create_directories(Folder());
  // Made before Start, so it counts as left over: it must be gone by the time Start returns, which
  // is why nothing waits in between.
  std::ofstream(Folder() / "trigger_extract") << "x";
  TriggerFilePoller::Start();
  EXPECT_FALSE(fs::exists(Folder() / "trigger_extract"));

  std::ofstream(Folder() / "trigger_send_model") << "x";
  // An empty folder can be removed like a file, so it is consumed as a trigger too.
  fs::create_directory(Folder() / "trigger_export_model");
  ASSERT_TRUE(host->Loop().RunUntil([&] { return !fs::exists(Folder() / "trigger_send_model") &&
                                                 !fs::exists(Folder() / "trigger_export_model"); },
                                    20s));
  // A vanished trigger shows only that the poller took it; its command may still be queued, so the
  // loop is run until idle before stopping.
  host->Loop().RunUntilIdle();
  const auto start = std::chrono::steady_clock::now();
  TriggerFilePoller::Stop();
  // Stop has to cut the poller's wait short; sitting out a full two-second wait would break this
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  const auto lines = KorvaneTest::ReadLines(AppLog());
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "TriggerFilePoller: stale trigger_extract from a previous session removed"), 1u);
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "TriggerFilePoller: trigger_send_model consumed -> DoSendModel on the main thread"), 1u);
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "TriggerFilePoller: trigger_export_model consumed -> DoExportModel"), 1u);
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "TriggerFilePoller: stopped"), 1u);
  EXPECT_EQ(host->OffMainThreadCalls(), 0u);
}

TEST_F(TriggerFilePollerTest, TakesTriggersInTableOrderAndSkipsOneItCannotRemove) {
  ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), HostErr::NoError);
  ASSERT_EQ(MainThreadDispatcher::InstallHandler(), HostErr::NoError);
  ASSERT_TRUE(Logger::Instance().EnsureOpen());
  // A folder with something in it cannot be deleted: at start it is logged as not removed,
  // then it is reported at every check and never consumed.
  fs::create_directories(Folder() / "trigger_extract" / "inside");
  HoldThePoller();
  TriggerFilePoller::Start();
  std::ofstream(Folder() / "trigger_export_model") << "x";
  std::ofstream(Folder() / "trigger_send_model") << "x";
  LetThePollerGo();
  const auto skipped = [&] {
    return KorvaneTest::CountContaining(KorvaneTest::ReadLines(AppLog()),
                                        "TriggerFilePoller: trigger_extract seen but could not be removed; skipping");
  };
  // Export is the last of the three in the poller's order, so once it is gone the send trigger
  // before it has been dealt with.
  ASSERT_TRUE(host->Loop().RunUntil([&] { return !fs::exists(Folder() / "trigger_export_model") && skipped() > 0; },
                                    20s));
  host->Loop().RunUntilIdle();
  TriggerFilePoller::Stop();
  EXPECT_TRUE(fs::exists(Folder() / "trigger_extract"));

  const auto lines = KorvaneTest::ReadLines(AppLog());
  std::vector<std::string> taken;
  for (const auto& line : lines) {
    if (line.find(" consumed -> ") != std::string::npos || line.find(" seen but could not") != std::string::npos) {
      // Cutting at the poller's name drops what the logger puts in front, so whole messages can be
      // compared.
      taken.push_back(line.substr(line.find("TriggerFilePoller: ")));
    }
  }
  // A later check may already have reported the folder again, so more than three lines are fine;
  // the first three come from the first check.
  ASSERT_GE(taken.size(), 3u);
  EXPECT_EQ(taken[0], "TriggerFilePoller: trigger_extract seen but could not be removed; skipping");
  EXPECT_EQ(taken[1], "TriggerFilePoller: trigger_send_model consumed -> DoSendModel on the main thread");
  EXPECT_EQ(taken[2], "TriggerFilePoller: trigger_export_model consumed -> DoExportModel on the main thread");
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "trigger_extract consumed"), 0u);
  EXPECT_EQ(KorvaneTest::CountContaining(lines, "TriggerFilePoller: stale trigger_extract from a previous session removed"),
            0u);
  EXPECT_EQ(KorvaneTest::CountContaining(
                lines, "[WARN ] TriggerFilePoller: stale trigger_extract from a previous session could not be removed"),
            1u);
  const auto warn = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("trigger_extract seen but could not be removed") != std::string::npos;
  });
  ASSERT_NE(warn, lines.end());
  EXPECT_NE(warn->find("[WARN ]"), std::string::npos);
}

// Each trigger runs its own command once, on the main thread; triggers found in one check
// run in the poller's order whatever order they were made in.
TEST_F(TriggerFilePollerTest, RunsTheCommandsOfTriggersFoundTogetherInTableOrder) {
  ASSERT_EQ(MainThreadDispatcher::RegisterCommand(), HostErr::NoError);
  ASSERT_EQ(MainThreadDispatcher::InstallHandler(), HostErr::NoError);
  std::vector<std::string> ran;
  const std::thread::id mainThread = std::this_thread::get_id();
  bool offMainThread = false;
  const auto record = [&](const char* name) {
    ran.push_back(name);
    // Accumulated with |= so that one call on another thread stays on record even if later ones
    // come on the main thread.
    offMainThread |= std::this_thread::get_id() != mainThread;
    return HostErr::NoError;
  };
  SetExtractViewAction([&](const ExtractOptions&) { return record("extract"); });
  SetSendModelAction([&] { return record("send"); });
  SetExportModelAction([&] { return record("export"); });

  fs::create_directories(Folder());
  HoldThePoller();
  TriggerFilePoller::Start();
  // Made in the reverse of the expected order, so creation order cannot produce the right result
  // by chance.
  for (const char* name : {"trigger_export_model", "trigger_send_model", "trigger_extract"}) {
    std::ofstream(Folder() / name) << "x";
  }
  LetThePollerGo();
  // The result is asserted only after the actions are cleared. They capture locals by reference,
  // and an ASSERT here would leave the test with them still installed.
  const bool allRan = host->Loop().RunUntil([&] { return ran.size() >= 3; }, 20s);
  host->Loop().RunUntilIdle();
  TriggerFilePoller::Stop();
  SetExtractViewAction({});
  SetSendModelAction({});
  SetExportModelAction({});

  ASSERT_TRUE(allRan);
  EXPECT_EQ(ran, (std::vector<std::string>{"extract", "send", "export"}));
  EXPECT_FALSE(offMainThread);
}

TEST_F(TriggerFilePollerTest, StaysOffWithoutASettingsFolder) {
  // The trigger folder is found through APPDATA, so without it Start has nothing to watch and
  // starts nothing.
  env.Unset("APPDATA");
  TriggerFilePoller::Start();
  EXPECT_FALSE(TriggerFilePoller::Running());
}

}  // namespace
