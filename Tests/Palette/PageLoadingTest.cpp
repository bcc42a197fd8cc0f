#include "PaletteFixture.h"

#include "Palette/PageScripts.h"
#include "Platform/OS/DesktopOpener.h"

#include <algorithm>

namespace Korvane::PaletteTesting {
namespace {

using PageLoading = PaletteTest;

std::size_t CountScripts(const HostSim::SimBrowser& page, std::string_view script) {
  return static_cast<std::size_t>(std::count(page.scripts.begin(), page.scripts.end(), std::string(script)));
}

std::size_t CountCadClients(const HostSim::SimBrowser& page) {
  return static_cast<std::size_t>(std::count_if(page.scripts.begin(), page.scripts.end(), [](const std::string& s) {
    return s.find("window.korvaneCadBridge = Object.freeze") != std::string::npos;
  }));
}

TEST_F(PageLoading, StartsTheBuildsPageAndRunsTheLoadSequenceOncePerCompletedLoad) {
  LogTail log;
  WebAppPalette& palette = OpenPalette(false);
  HostSim::SimBrowser& page = Page();
  ASSERT_EQ(page.loadRequests.size(), 1u);
  EXPECT_EQ(page.loadRequests[0], "https://app.korvane.example/?embed=archicad&v=1.3.5&os=win&hv=30");
  EXPECT_TRUE(page.zoomingDisabled);
  EXPECT_TRUE(palette.pageTrusted);
  EXPECT_FALSE(palette.pageReady);
  EXPECT_TRUE(page.scripts.empty());  // a load that starts runs nothing
  EXPECT_TRUE(log.Contains("WebAppPalette: document load-state changed (ready=false)"));
  EXPECT_TRUE(log.Contains("WebAppPalette: window.korvane bridge registered"));
  EXPECT_FALSE(palette.IsVisible());  // the page loads while the palette is hidden

  page.FinishLoading();
  EXPECT_TRUE(palette.pageReady);
  EXPECT_TRUE(log.Contains("WebAppPalette: document load-state changed (ready=true)"));
  EXPECT_TRUE(log.Contains("WebAppPalette: window.korvane bridge re-sent"));
  EXPECT_EQ(CountScripts(page, TokenPullScript()), 1u);
  EXPECT_EQ(CountScripts(page, InputShimScript()), 1u);
  EXPECT_EQ(CountCadClients(page), 1u);
  EXPECT_EQ(page.zoomLevels, std::vector<double>{0.0});
  EXPECT_EQ(page.registrations, 2);
  const auto events = page.TakeCadMessages();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"payload\":{\"event\":\"bridge.ready\",\"protocolVersion\":1,\"readOnly\":true}"),
            std::string::npos);
  EXPECT_NE(events[0].find("\"id\":\"" + palette.readyEventId + "\""), std::string::npos);
  EXPECT_EQ(palette.v2SessionId.size(), 35u);

  // The registered object is the page's window.korvane with its five functions.
  ASSERT_TRUE(page.PageObject());
  EXPECT_EQ(page.PageObject()->GetName(), "korvane");
  std::vector<std::string> names;
  for (const auto& item : page.PageObject()->Items()) names.push_back(item.first);
  EXPECT_EQ(names, (std::vector<std::string>{"getAuthToken", "onAuthToken", "requestExtract", "log", "postCadMessage"}));
}

TEST_F(PageLoading, ARefusedRegistrationIsLoggedAndTriedAgainAtTheNextLoad) {
  OpenPalette(false);
  Page().acceptRegistration = false;
  LogTail log;
  Page().FinishLoading();
  EXPECT_TRUE(log.Contains("WebAppPalette: window.korvane bridge re-sent (RegisterAsynchJSObject returned false)"));
  Page().acceptRegistration = true;
  LogTail later;
  Page().FinishLoading();
  EXPECT_TRUE(later.Contains("WebAppPalette: window.korvane bridge re-sent"));
  EXPECT_FALSE(later.Contains("returned false"));
  EXPECT_TRUE(Page().PageObject());
}

TEST_F(PageLoading, AnUntrustedPageGetsNoClientNoSessionAndNoReadyEvent) {
  WebAppPalette::Create();
  // The page URL may not load outside the policy, so an untrusted page can be in the
  // palette only when the policy let it load untrusted; the stand-in forces that state.
  WebAppPalette& palette = WebAppPalette::Instance();
  palette.pageTrusted = false;
  Page().FinishLoading();
  EXPECT_EQ(CountScripts(Page(), TokenPullScript()), 1u);
  EXPECT_EQ(CountScripts(Page(), InputShimScript()), 1u);
  EXPECT_EQ(CountCadClients(Page()), 0u);
  EXPECT_TRUE(palette.v2SessionId.empty());
  EXPECT_TRUE(Page().TakeCadMessages().empty());
}

TEST_F(PageLoading, NavigationLoadsTrustedPagesBlocksTheRestAndSendsLinksOutside) {
  Platform::OS::SetDesktopOpener("true");
  WebAppPalette& palette = OpenPalette();
  const std::string firstSession = palette.v2SessionId;
  LogTail log;

  EXPECT_TRUE(NavigateAndLoad("https://app.korvane.example/settings?tab=2"));
  EXPECT_TRUE(palette.pageTrusted);
  EXPECT_NE(palette.v2SessionId, firstSession);

  // Blocked: the page stays as it was, without the URL in the log.
  EXPECT_FALSE(Page().Navigate("https://evil.example/steal?token=abc"));
  EXPECT_TRUE(palette.pageReady);
  EXPECT_TRUE(palette.pageTrusted);
  EXPECT_TRUE(log.Contains("WebAppPalette: blocked navigation outside the trusted CAD bridge origin"));
  EXPECT_FALSE(log.Contains("evil.example"));
  EXPECT_FALSE(Page().Navigate("https://app.korvane.example:8443/"));

  // A download link opens outside once; a repeat within 2 s is not opened again.
  EXPECT_FALSE(Page().Navigate("https://korvane.example/downloads/korvane.zip?sig=1"));
  EXPECT_FALSE(Page().Navigate("https://korvane.example/downloads/korvane.zip?sig=1"));
  EXPECT_TRUE(log.Contains("WebAppPalette: opened https://korvane.example in the system browser"));
  EXPECT_TRUE(log.Contains(
      "WebAppPalette: https://korvane.example was opened in the system browser a moment ago, not again"));
  EXPECT_FALSE(log.Contains("sig=1"));
  EXPECT_TRUE(palette.pageTrusted);
  Platform::OS::SetDesktopOpener("");
}

TEST_F(PageLoading, ALinkTheDesktopCannotOpenIsWarnedAndNotTriedAgainAtOnce) {
  Platform::OS::SetDesktopOpener("/nonexistent/korvane-opener");
  WebAppPalette& palette = OpenPalette();
  LogTail log;
  const std::string link = "https://korvane.example/downloads/korvane.zip";
  EXPECT_FALSE(Page().Navigate(link));
  EXPECT_TRUE(log.Contains("[WARN ] WebAppPalette: could not open https://korvane.example in the system browser"));
  EXPECT_FALSE(log.Contains("WebAppPalette: opened "));
  EXPECT_FALSE(Page().Navigate(link));
  EXPECT_EQ(log.Count("could not open"), 1u);
  EXPECT_TRUE(log.Contains("was opened in the system browser a moment ago, not again"));
  EXPECT_TRUE(palette.pageReady && palette.pageTrusted);  // the page stays
  Platform::OS::SetDesktopOpener("");
}

TEST_F(PageLoading, NewTabsOpenOnlyPaymentAndDownloadLinksAndNothingUnfiltered) {
  Platform::OS::SetDesktopOpener("true");
  WebAppPalette& palette = OpenPalette();
  LogTail log;
  Page().RequestNewTab("https://checkout.stripe.com/c/pay/cs_1");
  EXPECT_TRUE(log.Contains("WebAppPalette: opened https://checkout.stripe.com in the system browser"));
  EXPECT_TRUE(Page().declinedTabs.empty());

  // The application's own pages and any other address get no tab at all.
  Page().RequestNewTab("https://app.korvane.example/other");
  Page().RequestNewTab("https://evil.example/");
  EXPECT_EQ(Page().declinedTabs,
            (std::vector<std::string>{"https://app.korvane.example/other", "https://evil.example/"}));

  // An untrusted page's request never reaches the classification.
  palette.pageTrusted = false;
  LogTail later;
  Page().RequestNewTab("https://billing.stripe.com/p/1");
  EXPECT_FALSE(later.Contains("system browser"));
  EXPECT_EQ(Page().declinedTabs.back(), "https://billing.stripe.com/p/1");
  Platform::OS::SetDesktopOpener("");
}

TEST_F(PageLoading, WithoutFiltersTheBrowsersOwnHandlingDecides) {
  WebAppPalette& palette = OpenPalette();
  palette.BrowserItem().urlFilter = nullptr;
  palette.BrowserItem().newTabFilter = nullptr;
  const bool trusted = palette.pageTrusted;
  EXPECT_TRUE(Page().Navigate("https://elsewhere.example/"));  // the base lets every URL load
  EXPECT_EQ(palette.pageTrusted, trusted);                     // no policy ran
  Page().RequestNewTab("https://checkout.stripe.com/c/pay/cs_1");
  EXPECT_EQ(Page().declinedTabs, (std::vector<std::string>{"https://checkout.stripe.com/c/pay/cs_1"}));
}

}  // namespace
}  // namespace Korvane::PaletteTesting
