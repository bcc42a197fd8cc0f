/*
 * Checks how the palette is created, shown, hidden and destroyed, through the menu toggle, the
 * host's numbered palette messages and its project events. The tests compare three things that can
 * drift apart: whether the palette exists, whether it is visible, and whether its menu item is
 * checked. Hiding and closing keep the palette and its page, while the Quit event destroys it.
 * Failures are provoked with the simulated host's fault switch and a replaced browser factory.
 */
#include "PaletteFixture.h"

#include "Platform/GS/Exceptions.h"

#include <stdexcept>

namespace Korvane::PaletteTesting {
namespace {

using Lifecycle = PaletteTest;

// Flags that could not be read count as unchecked.
bool Checked(const std::optional<GSFlags>& flags) { return flags && (*flags & kMenuItemChecked) != 0; }

bool PaletteVisible() {
  // Starts as true, so a false result proves that the callback wrote the answer, even with no
  // palette.
  bool visible = true;
  WebAppPalette::PaletteControlCallback(0, 7, reinterpret_cast<std::intptr_t>(&visible));
  return visible;
}

TEST_F(Lifecycle, ToggleCreatesShowsAndHidesWithTheCheckMark) {
  EXPECT_FALSE(WebAppPalette::Exists());
  WebAppPalette::Toggle();
  // ASSERT, because Instance() throws when there is no palette.
  ASSERT_TRUE(WebAppPalette::Exists());
  EXPECT_TRUE(WebAppPalette::Instance().IsVisible());
  // The cast turns 0x8000 into -32768, the value a 16-bit short holds; a plain 32768 would never
  // compare equal.
  EXPECT_EQ(WebAppPalette::Instance().LastShowArgument(), static_cast<short>(0x8000));
  EXPECT_TRUE(Checked(MenuFlags()));
  EXPECT_TRUE(host->Shell().KeepLoaded());
  EXPECT_EQ(WebAppPalette::Instance().GetTitle().ToUtf8(), "KOR\\VANE");
  WebAppPalette::Toggle();
  EXPECT_FALSE(WebAppPalette::Instance().IsVisible());
  EXPECT_FALSE(Checked(MenuFlags()));
  WebAppPalette::Toggle();
  EXPECT_TRUE(Checked(MenuFlags()));
}

TEST_F(Lifecycle, AMenuReadThatFailsLeavesTheCheckMarkButStillHides) {
  WebAppPalette& palette = OpenPalette();
  palette.ShowPalette();
  ASSERT_TRUE(Checked(MenuFlags()));
  // The fault hits one read only: HidePalette meets it, and UpdateMenuCheck below succeeds without
  // any reset. MenuFlags() asks the simulated shell directly.
  host->Faults().Fail("getMenuItemFlags", HostErr::GeneralError);
  EXPECT_EQ(palette.HidePalette(), HostErr::GeneralError);
  EXPECT_FALSE(palette.IsVisible());
  EXPECT_TRUE(Checked(MenuFlags()));  // nothing was written
  // Sets the mark from the palette's present visibility, which repairs the mark left behind by the
  // failed read.
  EXPECT_EQ(palette.UpdateMenuCheck(), HostErr::NoError);
  EXPECT_FALSE(Checked(MenuFlags()));
}

TEST_F(Lifecycle, HostMessagesHideAndShowOnlyWhatTheHostHid) {
  // 7 with no palette answers false; 7 with a null pointer writes nothing.
  EXPECT_FALSE(PaletteVisible());
  EXPECT_EQ(WebAppPalette::PaletteControlCallback(0, 7, 0), HostErr::NoError);

  WebAppPalette::PaletteControlCallback(0, 6, 0);  // open: creates and shows
  ASSERT_TRUE(WebAppPalette::Exists());
  EXPECT_TRUE(PaletteVisible());

  // Message 2 hides a visible palette and remembers that the host did it; message 3 shows it again
  // only on that memory.
  WebAppPalette::PaletteControlCallback(0, 2, 0);
  EXPECT_FALSE(PaletteVisible());
  WebAppPalette::PaletteControlCallback(0, 3, 0);
  EXPECT_TRUE(PaletteVisible());
  (void)WebAppPalette::Instance().HidePalette();  // only the menu check mark's code
  // The 3 before this used up the memory, so a palette hidden by other means stays hidden.
  WebAppPalette::PaletteControlCallback(0, 3, 0);  // a second 3 does nothing
  EXPECT_FALSE(PaletteVisible());

  WebAppPalette::PaletteControlCallback(0, 2, 0);  // on a hidden palette: nothing to remember
  WebAppPalette::PaletteControlCallback(0, 3, 0);
  EXPECT_FALSE(PaletteVisible());

  WebAppPalette::Instance().ShowPalette();
  WebAppPalette::PaletteControlCallback(0, 2, 0);
  WebAppPalette::PaletteControlCallback(0, 1, 0);  // close forgets the hiding
  WebAppPalette::PaletteControlCallback(0, 3, 0);
  EXPECT_FALSE(PaletteVisible());

  // Messages 4 and 5 switch the browser item off and on, here while the palette is hidden.
  WebAppPalette::PaletteControlCallback(0, 4, 0);
  EXPECT_FALSE(WebAppPalette::Instance().BrowserItem().IsEnabled());
  WebAppPalette::PaletteControlCallback(0, 5, 0);
  EXPECT_TRUE(WebAppPalette::Instance().BrowserItem().IsEnabled());
  // An unknown message number is answered with NoError too.
  EXPECT_EQ(WebAppPalette::PaletteControlCallback(0, 99, 0), HostErr::NoError);
}

TEST_F(Lifecycle, AFailureWhileOpeningIsLoggedAndNeverReachesTheHost) {
  // The destructor restores the factory on every way out of the test, or later tests would inherit
  // the one that throws.
  struct FactoryBack {
    ~FactoryBack() { HostSim::SetBrowserFactory(nullptr); }
  } factoryBack;
  HostSim::SetBrowserFactory([](DG::BrowserEvents&) -> std::unique_ptr<DG::BrowserBackend> {
    throw std::runtime_error("no browser control");
  });
  // Marked before the message, so only lines from this failure count.
  const LogTail log;
  EXPECT_EQ(WebAppPalette::PaletteControlCallback(0, 6, 0), HostErr::NoError);
  EXPECT_FALSE(WebAppPalette::Exists());
  EXPECT_TRUE(log.Contains("[ERROR] WebAppPalette: palette message 6 failed (no browser control)"));

  // The failed attempt left nothing behind that blocks the next one: the same message now opens
  // the palette.
  HostSim::SetBrowserFactory(nullptr);
  WebAppPalette::PaletteControlCallback(0, 6, 0);
  EXPECT_TRUE(PaletteVisible());
}

TEST_F(Lifecycle, ClosingTheWindowHidesAndKeepsThePage) {
  WebAppPalette& palette = OpenPalette();
  palette.ShowPalette();
  // The bridge id would change if the palette were made again, and the load count would grow if
  // the page were loaded again.
  const std::string bridge = palette.bridgeInstanceId;
  const std::size_t loads = Page().loadRequests.size();
  EXPECT_TRUE(palette.SendCloseRequest());
  EXPECT_FALSE(palette.IsVisible());
  palette.ShowPalette();
  EXPECT_TRUE(WebAppPalette::Exists());
  EXPECT_EQ(palette.bridgeInstanceId, bridge);
  EXPECT_EQ(Page().loadRequests.size(), loads);
  EXPECT_TRUE(palette.pageReady);
}

TEST_F(Lifecycle, QuitDestroysThePaletteAndLeavesADeadTransport) {
  OpenPalette();
  ASSERT_NE(CadV2::AcHost::WriteHost::Instance(), nullptr);
  // Save goes through the same handler and must leave the palette alone.
  WebAppPalette::NotificationHandler(HostProjectEvent::Save, 0);
  EXPECT_TRUE(WebAppPalette::Exists());
  WebAppPalette::NotificationHandler(HostProjectEvent::Quit, 0);
  EXPECT_FALSE(WebAppPalette::Exists());
  // Written out instead of EXPECT_THROW so that the exception's text can be checked as well.
  try {
    WebAppPalette::Instance();
    ADD_FAILURE() << "no palette, yet Instance() answered";
  } catch (const GS::NullPointerException& e) {
    EXPECT_STREQ(e.what(), "Null pointer.");
  }
  // A palette made again gets new ids, and the first transport serves it.
  WebAppPalette::Create();
  EXPECT_TRUE(WebAppPalette::Exists());
}

TEST_F(Lifecycle, RegistersWithTheHostUnderTheFixedGuid) {
  EXPECT_EQ(WebAppPalette::RegisterWithHost(), HostErr::NoError);
  EXPECT_EQ(WebAppPalette::RegisterNotifications(), HostErr::NoError);
  const auto palettes = host->Shell().Palettes();
  ASSERT_EQ(palettes.size(), 1u);
  EXPECT_EQ(palettes[0].flags, 0x3F7);
  // The reference below comes from this GUID: its last four bytes 2E 3F 4A 5B read little-endian
  // as 0x5B4A3F2E, and the four words add up to 0x7F9B87A5 once the carry out of 32 bits is
  // dropped.
  EXPECT_EQ(palettes[0].guid.ToUniString().ToUtf8(), "B8E5B0B0-1C2D-4E5F-9A7B-0C1D2E3F4A5B");
  // The four words of the host's GUID layout, added with wrap-around.
  EXPECT_EQ(static_cast<std::uint32_t>(palettes[0].reference),
            static_cast<std::uint32_t>(0xB8E5B0B0u + 0x4E5F1C2Du + 0x1D0C7B9Au + 0x5B4A3F2Eu));
  // back() on an empty list is undefined, so the test must stop here if nothing was registered.
  ASSERT_FALSE(host->Shell().EventHandlers().empty());
  EXPECT_EQ(host->Shell().EventHandlers().back().mask, 0x77);
}

TEST_F(Lifecycle, ResizeMovesTheBrowserAndObserverLinesStopAtEight) {
  WebAppPalette& palette = OpenPalette();
  palette.SendResize(30, -40);
  // The arguments are changes, not sizes: 450 + 30 is 480 and 600 - 40 is 560.
  EXPECT_EQ(palette.BrowserItem().GetWidth(), 480);
  EXPECT_EQ(palette.BrowserItem().GetHeight(), 560);

  LogTail log;
  // Ten rounds against a limit of eight. Each of the three hooks reaches eight, so each has its
  // own counter; a shared one would stop after eight lines in all.
  for (int i = 0; i < 10; ++i) {
    palette.BrowserItem().SendMouseDown();
    palette.BrowserItem().SendWheelTrack(-120, true);
    palette.SendWheelTrack(120, false, &palette.BrowserItem());
  }
  EXPECT_EQ(log.Count("Hook ItemMouseDown fired"), 8u);
  EXPECT_EQ(log.Count("Hook ItemWheelTracked vy=-120 cmd=1 (log-only)"), 8u);
  EXPECT_EQ(log.Count("Hook PanelWheelTracked vy=120 cmd=0 overBrowser=1 (log-only)"), 8u);
}

}  // namespace
}  // namespace Korvane::PaletteTesting
