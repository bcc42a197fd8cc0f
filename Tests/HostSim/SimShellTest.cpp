// The simulated host's shell domain, its event loop and fault plan, driven through the
// add-on's own HostCall... functions.

#include "HostSim/Core/EventLoop.h"
#include "HostSim/Core/FaultPlan.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Core/HostEnvironment.h"
#include "HostSim/Core/HostSimOptions.h"

#include "Platform/Host/ShellCalls.h"
#include "Platform/OS/Environment.h"
#include "Platform/OS/KnownFolders.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

using namespace HostSim;

namespace {

// Gives each test a new simulated host with the add-on's resources loaded, and makes that host's
// table the current one. GoogleTest builds a new fixture per test, so registrations, faults and
// queued calls do not carry over; the counters at file level do, and tests reset those themselves.
class SimShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed load ends SetUp before the table is set, and GoogleTest then skips the test body
    // but still runs TearDown.
    ASSERT_TRUE(host.LoadResources(KORVANE_RESOURCE_FILE, &error)) << error;
    Platform::SetCurrentHostTable(host.Table());
  }
  // The table belongs to the host member, so it is withdrawn before the fixture and its host are
  // destroyed.
  void TearDown() override { Platform::SetCurrentHostTable(nullptr); }
  SimHost host;
  // The add-on's own pair, used to address calls to it; a call with the pair 1, 2 is answered
  // NoSuchAddOn below.
  const HostModuleId mdid{1263489601u, 1263489613u};
};

// The handlers are plain functions without captures, so what they saw is left in these globals.
// The start value -1 is no item index.
GSErrCode g_lastHandled = -1;
int g_handlerRuns = 0;
GSErrCode CountingHandler(const void*, void*, bool) {
  ++g_handlerRuns;
  return 0;
}
// The return value 7 is unlike the success code, so a test can tell that the handler's own answer
// came back through ChooseMenuItem.
GSErrCode MenuHandler(const MenuParams* p) {
  g_lastHandled = p->menuItemRef.itemIndex;
  return 7;
}

// Follows a menu from registration through its flags to a chosen item. Item numbers in the host
// calls start at 1 while the items vector starts at 0, so the last of the four items is number 4
// in a call and items[3] here, and number 5 is already a BadId.
TEST_F(SimShellTest, MenusComeFromTheAddOnsStringLists) {
  EXPECT_EQ(HostCallRegisterMenu(32500, 0, 0, 0), HostErr::NoError);
  EXPECT_EQ(HostCallRegisterMenu(32500, 0, 0, 0), SimErr::AlreadyDone);
  EXPECT_EQ(HostCallRegisterMenu(32000, 0, 0, 0), SimErr::BadId);  // a list without command items
  EXPECT_EQ(HostCallRegisterMenu(1, 0, 0, 0), SimErr::BadId);
  const auto menu = host.Shell().Menu(32500);
  ASSERT_TRUE(menu);
  // Has to be fatal, because the lines below index up to items[3].
  ASSERT_EQ(menu->items.size(), 4u);
  EXPECT_EQ(menu->items[0].text, "Show KOR\\VANE Panel");
  EXPECT_EQ(menu->items[3].text, "View Logs");

  // Starting from -1 shows that the call really wrote the 0 expected below.
  GSFlags flags = -1;
  EXPECT_EQ(HostCallGetMenuItemFlags(MenuItemRef{32500, 4}, flags), HostErr::NoError);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(HostCallGetMenuItemFlags(MenuItemRef{32500, 5}, flags), SimErr::BadId);
  EXPECT_EQ(HostCallSetMenuItemFlags(MenuItemRef{32500, 1}, kMenuItemChecked), HostErr::NoError);
  EXPECT_EQ(host.Shell().ItemFlags(32500, 1), kMenuItemChecked);

  EXPECT_EQ(host.Shell().ChooseMenuItem(32500, 2), SimErr::BadId);  // no handler yet
  // 32501 was never registered as a menu, so a handler cannot be installed for it; registration
  // comes first.
  EXPECT_EQ(HostCallInstallMenuHandler(32501, &MenuHandler), SimErr::BadId);
  EXPECT_EQ(HostCallInstallMenuHandler(32500, &MenuHandler), HostErr::NoError);
  EXPECT_EQ(host.Shell().ChooseMenuItem(32500, 2), 7);
  EXPECT_EQ(g_lastHandled, 2);
}

// Strings are numbered from 1 within a list. List 32000 holds two, so number 3 is the first one
// out of range.
TEST_F(SimShellTest, ResourceStringsReachTheAddOnInUtf8) {
  const GSResModule module = HostCallGetResourceModule();
  std::string text;
  EXPECT_EQ(HostCallGetIndString(module, 32000, 1, text), HostErr::NoError);
  EXPECT_EQ(text, "KOR\\VANE");
  EXPECT_EQ(HostCallGetIndString(module, 32000, 2, text), HostErr::NoError);
  EXPECT_EQ(text, "Send the current 3D view or the 3D model itself to KOR\\VANE.");
  EXPECT_EQ(HostCallGetIndString(module, 32000, 3, text), SimErr::BadId);
  // A string longer than the first buffer is fetched whole.
  SimResources resources;
  // The string is 1001 characters long and ends in a different one, so both the size and the last
  // character reveal a cut-off copy.
  resources.stringLists[9] = {std::string(1000, 'x') + "!"};
  host.Shell().SetResources(resources);
  EXPECT_EQ(HostCallGetIndString(module, 9, 1, text), HostErr::NoError);
  EXPECT_EQ(text.size(), 1001u);
  EXPECT_EQ(text.back(), '!');
  EXPECT_EQ(HostCallGetIndString(module + 1, 32000, 1, text), SimErr::BadId);
}

// Covers the order the calls need: register the command, install its handler, queue a call, then
// let the loop turn. Queuing before registration is refused, while queuing before the handler is
// installed is accepted and simply has no effect.
TEST_F(SimShellTest, CallFromEventLoopRunsTheCommandOnALaterTurn) {
  g_handlerRuns = 0;
  EXPECT_EQ(HostCallCallFromEventLoop(mdid, 'K', 1, nullptr, true, nullptr), SimErr::BadId);  // not registered
  ASSERT_EQ(HostCallRegisterAddOnCommand('K', 1), HostErr::NoError);
  EXPECT_EQ(HostCallRegisterAddOnCommand('K', 1), SimErr::AlreadyDone);
  EXPECT_EQ(HostCallCallFromEventLoop(HostModuleId{1, 2}, 'K', 1, nullptr, true, nullptr), SimErr::NoSuchAddOn);

  EXPECT_EQ(HostCallCallFromEventLoop(mdid, 'K', 1, nullptr, true, nullptr), HostErr::NoError);
  // This also empties the queue, so the single piece of work counted further down can only be the
  // call made from the other thread.
  host.Loop().RunUntilIdle();  // no handler: the call finds nothing to run
  EXPECT_EQ(g_handlerRuns, 0);

  ASSERT_EQ(HostCallInstallAddOnCommandHandler('K', 1, &CountingHandler), HostErr::NoError);
  std::thread other([&] { EXPECT_EQ(HostCallCallFromEventLoop(mdid, 'K', 1, nullptr, true, nullptr), 0); });
  // Joining first means the call is surely queued when the counter is checked, so the 0 shows that
  // queuing does not run the handler by itself.
  other.join();
  EXPECT_EQ(g_handlerRuns, 0);
  EXPECT_EQ(host.Loop().RunOneTurn(), 1u);
  EXPECT_EQ(g_handlerRuns, 1);
  EXPECT_EQ(host.OffMainThreadCalls(), 0u);  // CallFromEventLoop may come from any thread
}

// Sets up one registration of each kind plus a queued call, then checks that ForgetAddOn clears
// them all. A leftover call would otherwise reach a handler of an add-on that is gone.
TEST_F(SimShellTest, ForgettingTheAddOnDropsItsRegistrationsAndPendingCalls) {
  g_handlerRuns = 0;
  ASSERT_EQ(HostCallRegisterMenu(32500, 0, 0, 0), HostErr::NoError);
  ASSERT_EQ(HostCallRegisterAddOnCommand('K', 1), HostErr::NoError);
  ASSERT_EQ(HostCallInstallAddOnCommandHandler('K', 1, &CountingHandler), HostErr::NoError);
  ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, [](std::int32_t, std::int32_t) -> GSErrCode { return 0; }),
            HostErr::NoError);
  ASSERT_EQ(HostCallCallFromEventLoop(mdid, 'K', 1, nullptr, true, nullptr), HostErr::NoError);
  host.ForgetAddOn();
  // The count of 0 says that no work was left in the queue, which is more than the handler not
  // having run.
  EXPECT_EQ(host.Loop().RunUntilIdle(), 0u);
  EXPECT_EQ(g_handlerRuns, 0);
  EXPECT_TRUE(host.Shell().Menus().empty());
  EXPECT_TRUE(host.Shell().EventHandlers().empty());
  EXPECT_TRUE(host.Shell().AddOnCommands().empty());
}

// Global because the handler below has no captures; it adds up the event codes it receives.
int g_events = 0;
// The mask combines two events with a bitwise or. Save is fired between them without being in the
// mask, so it must not change the sum.
TEST_F(SimShellTest, ProjectEventsReachTheHandlerThroughItsMask) {
  g_events = 0;
  ASSERT_EQ(HostCallRegisterProjectEventHandler(HostProjectEvent::Open | HostProjectEvent::Quit,
                                                [](std::int32_t event, std::int32_t) -> GSErrCode {
                                                  g_events += event;
                                                  return 0;
                                                }),
            HostErr::NoError);
  host.Shell().FireProjectEvent(HostProjectEvent::Open, 0);
  host.Shell().FireProjectEvent(HostProjectEvent::Save, 0);
  host.Shell().FireProjectEvent(HostProjectEvent::Quit, 0);
  // One Open and one Quit add up to 68; a delivered Save or a repeated event would give another
  // total.
  EXPECT_EQ(g_events, 4 + 64);
}

// Shows a limited fault, a permanent one and its removal, then an answer that depends on the
// host's state and not on a fault.
TEST_F(SimShellTest, EveryCallCanBeToldToAnswerACode) {
  // As the four calls below show, this lets one call through, makes the next two answer 0x123 and
  // then wears off.
  host.Faults().Fail("reportMessage", 0x123, 2, 1);
  EXPECT_EQ(HostCallReportMessage("a", false), HostErr::NoError);
  EXPECT_EQ(HostCallReportMessage("b", false), 0x123);
  EXPECT_EQ(HostCallReportMessage("c", false), 0x123);
  EXPECT_EQ(HostCallReportMessage("d", true), HostErr::NoError);
  // A call answered by a fault leaves no report, so only "a" and "d" are stored and index 1 is
  // "d", the one sent with attention.
  ASSERT_EQ(host.Shell().Reports().size(), 2u);
  EXPECT_TRUE(host.Shell().Reports()[1].attention);

  host.Faults().FailAlways("getEditionFlags", 0x55);
  HostEditionFlags flags;
  EXPECT_EQ(HostCallGetEditionFlags(flags), 0x55);
  EXPECT_EQ(HostCallGetEditionFlags(flags), 0x55);
  // FailAlways does not run out, so without this the next call would still answer 0x55.
  host.Faults().Clear("getEditionFlags");
  EXPECT_EQ(HostCallGetEditionFlags(flags), HostErr::NoError);
  // With no flags to give, the host answers NotAvailable although no fault is set any more.
  host.Shell().SetEditionFlags(std::nullopt);
  EXPECT_EQ(HostCallGetEditionFlags(flags), HostErr::NotAvailable);
}

// The size argument works in both directions. With a null buffer the call reports how many bytes
// are stored; with a buffer it reads the room available and reports what was copied. Five stored
// bytes and room for three give 3, with the third byte in buffer[2].
TEST_F(SimShellTest, PreferencesAnswerTheirSizeThenTheirBytes) {
  std::int32_t version = -1;
  std::uint32_t size = 99;
  // Having no preferences is not an error: the call succeeds and replaces the 99 with 0.
  EXPECT_EQ(HostCallGetAddOnPreferences(&version, &size, nullptr), HostErr::NoError);
  EXPECT_EQ(size, 0u);
  host.Shell().SetAddOnPreferences(3, {1, 2, 3, 4, 5});
  EXPECT_EQ(HostCallGetAddOnPreferences(&version, &size, nullptr), HostErr::NoError);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(size, 5u);
  std::uint8_t buffer[3] = {};
  size = 3;
  EXPECT_EQ(HostCallGetAddOnPreferences(&version, &size, buffer), HostErr::NoError);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buffer[2], 3);
}

// Uses no fixture, so it clears the table itself. GetResourceModule returns a module and not an
// error code, which is why it answers 0 where the others say NotAvailable.
TEST(HostCalls, WithoutATableEveryCallIsNotAvailable) {
  Platform::SetCurrentHostTable(nullptr);
  GSFlags flags = 0;
  EXPECT_EQ(HostCallRegisterMenu(32500, 0, 0, 0), HostErr::NotAvailable);
  EXPECT_EQ(HostCallGetMenuItemFlags(MenuItemRef{32500, 1}, flags), HostErr::NotAvailable);
  EXPECT_EQ(HostCallGetResourceModule(), 0);
}

// A turn runs only the work that was queued when it began. Work that posts itself again can
// therefore not keep one turn going forever, and the returned count covers that turn alone.
TEST(EventLoop, RunsWorkPostedDuringATurnOnTheNextTurn) {
  EventLoop loop;
  std::vector<int> ran;
  loop.Post([&] {
    ran.push_back(1);
    loop.Post([&] { ran.push_back(2); });
  });
  EXPECT_EQ(loop.RunOneTurn(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  EXPECT_EQ(loop.RunOneTurn(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(loop.IsMainThread());
  // The thread is joined at once because the lambda refers to the local loop, and because
  // destroying a joinable std::thread ends the program.
  std::thread([&] { EXPECT_FALSE(loop.IsMainThread()); }).join();
}

// The delay lets RunUntil normally start waiting before the work arrives, and the five seconds are
// only an upper limit for a slow machine.
TEST(EventLoop, RunUntilWakesForWorkFromAnotherThread) {
  EventLoop loop;
  bool done = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The other thread only queues the assignment; it does not write done itself.
    loop.Post([&] { done = true; });
  });
  EXPECT_TRUE(loop.RunUntil([&] { return done; }, std::chrono::seconds(5)));
  poster.join();
  // A condition that never holds ends with false once the 20 milliseconds are over.
  EXPECT_FALSE(loop.RunUntil([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(SimResources, ReportsTheLineOfAMalformedFile) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\"a\"\n", "line 1: a string outside a string list"},
      {"STRS 1\n\"a\\x\"\n", "line 2: a malformed quoted string"},
      {"STRS one\n", "line 1: STRS needs one id"},
      {"STRS 1\nSTRS 1\n", "line 2: string list 1 twice"},
      {"MDID 1 2\n", "line 1: MDID needs an id and two numbers"},
      {"# c\n\nSOMETHING\n", "line 3: unknown line"},
      {"VERS 1.3.5\n", "line 1: VERS needs four dotted numbers"},
      {"VERS 1.3..0\n", "line 1: VERS needs four dotted numbers"},
      {"VERS 1.3.5.0\nVERS 1.3.5.0\n", "line 2: VERS twice"},
  };
  for (const auto& c : cases) {
    const auto result = ParseSimResources(c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
  }
  // After C++ unescaping the file holds "a \"b\" \\" in quotes, and the parser's own unescaping
  // then leaves a "b" followed by one backslash.
  const auto good = ParseSimResources("STRS 7\n\"a \\\"b\\\" \\\\\"\nMDID 7 1 2\nVERS 1.3.5.0\n");
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.resources.String(7, 1), "a \"b\" \\");
  // The numbers after MDID are the resource id and the two halves of the module id, so "7 1 2"
  // gives 2 as localId under key 7.
  EXPECT_EQ(good.resources.moduleIds.at(7).localId, 2u);
  EXPECT_EQ(good.resources.fileVersion, "1.3.5.0");
  EXPECT_EQ(ResourcePathForModule("/b/KorvaneAddOn.so"), "/b/KorvaneAddOn.rsrc");
  // Only a dot in the file name counts as the start of an extension; the one in the folder "/b.d"
  // stays, and the new extension is appended.
  EXPECT_EQ(ResourcePathForModule("/b.d/addon"), "/b.d/addon.rsrc");
}

// Reads one full command line and then a series of refused ones. Zero is allowed for --run-ms but
// not for --cycles or --generate, and 1000001 is already too many for --generate. The refused
// lines also cover a missing --module, options without their value and an unknown option.
TEST(HostSimOptions, ReadsTheCommandLine) {
  const char* argv[] = {"hostsim",  "--module", "m.so", "--cycles",   "2",
                        "--choose", "32501:1",  "--run-ms", "0", "--generate", "100000"};
  HostSimOptions options;
  std::string error;
  // The 11 must match the number of entries in argv, which has no null at its end to stop at.
  ASSERT_TRUE(ParseHostSimOptions(11, const_cast<char**>(argv), options, error)) << error;
  EXPECT_EQ(options.modulePath, "m.so");
  EXPECT_EQ(options.cycles, 2);
  EXPECT_EQ(options.runMs, 0);
  EXPECT_EQ(options.generate, 100000u);
  ASSERT_EQ(options.menuChoices.size(), 1u);
  EXPECT_EQ(options.menuChoices[0].second, 1);
  for (std::vector<const char*> bad : {std::vector<const char*>{"hostsim"},
                                       {"hostsim", "--module", "m", "--cycles", "0"},
                                       {"hostsim", "--module", "m", "--choose", "x"},
                                       {"hostsim", "--module", "m", "--generate", "0"},
                                       {"hostsim", "--module", "m", "--generate", "1000001"},
                                       {"hostsim", "--module", "m", "--generate", "-5"},
                                       {"hostsim", "--module", "m", "--generate"},
                                       {"hostsim", "--module"},
                                       {"hostsim", "--bogus"}}) {
    // New options for each line, so that nothing read from an earlier one can influence the
    // result.
    HostSimOptions o;
    EXPECT_FALSE(ParseHostSimOptions(static_cast<int>(bad.size()), const_cast<char**>(bad.data()), o, error));
  }
}

}  // namespace

namespace {

// Changes the process environment, so it first saves the variables it touches and puts them back
// at the end. In between it covers the three cases: a folder that is given stays, a missing one is
// filled in, and a relative XDG path is passed over.
TEST(PrepareHostEnvironment, FillsTheUserFoldersFromTheXdgFallbacks) {
  std::map<std::string, std::optional<std::string>> saved;
  const char* names[] = {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  for (const char* name : names) {
    const char* v = Platform::OS::GetEnv(name);
    // Copies the text, because the pointer from GetEnv may no longer be valid once the variable is
    // changed. An unset variable is kept as nullopt and not as an empty text, so that it can be
    // unset again.
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  Platform::OS::UnsetEnv("APPDATA");
  Platform::OS::SetEnv("LOCALAPPDATA", "/given/local");
  Platform::OS::UnsetEnv("USERPROFILE");
  Platform::OS::SetEnv("HOME", "/home/ann");
  Platform::OS::SetEnv("XDG_CONFIG_HOME", "relative/ignored");
  Platform::OS::SetEnv("XDG_DATA_HOME", "/xdg/data");
  const auto set = HostSim::PrepareHostEnvironment();
  // APPDATA comes from HOME plus ".config" because the XDG value is relative. LOCALAPPDATA is
  // missing from the list since it already had a value.
  EXPECT_EQ(set, (std::vector<std::string>{"APPDATA=/home/ann/.config", "USERPROFILE=/home/ann"}));
  EXPECT_STREQ(Platform::OS::GetEnv("LOCALAPPDATA"), "/given/local");
  // Without the variable, the lookup falls back to the absolute XDG_DATA_HOME set above.
  Platform::OS::UnsetEnv("LOCALAPPDATA");
  EXPECT_EQ(Platform::OS::KnownFolderPath(Platform::OS::KnownFolder::LocalAppData), "/xdg/data");
  // PrepareHostEnvironment has set APPDATA, so it must go again before the lookup can be seen to
  // have nothing left to use.
  Platform::OS::UnsetEnv("APPDATA");
  Platform::OS::UnsetEnv("HOME");
  Platform::OS::UnsetEnv("XDG_CONFIG_HOME");
  EXPECT_EQ(Platform::OS::KnownFolderPath(Platform::OS::KnownFolder::RoamingAppData), std::nullopt);
  // The checks above are all EXPECT ones, which do not leave the function, so a failed check still
  // reaches this restoring loop.
  for (const auto& [name, value] : saved) {
    if (value) Platform::OS::SetEnv(name.c_str(), value->c_str());
    else Platform::OS::UnsetEnv(name.c_str());
  }
}

}  // namespace
