// The browser item and what the palette does when a page finishes loading.

#include "Palette/InputHook.h"
#include "Palette/PageScripts.h"
#include "Palette/StartUrl.h"
#include "Palette/TrustedPagePolicy.h"
#include "Palette/WebAppPalette.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Version.h"

namespace Korvane {

bool WebAppPalette::BridgeBrowser::URLWillChange(const DG::BrowserURLChangeEvent& event) {
  if (urlFilter && !urlFilter(event.GetURL())) return false;
  return DG::Browser::URLWillChange(event);
}

void WebAppPalette::BridgeBrowser::NewTabRequested(const DG::BrowserNewTabEvent& event) {
  if (newTabFilter && newTabFilter(event.GetURL())) return;
  DG::Browser::NewTabRequested(event);
}

void WebAppPalette::BridgeBrowser::OnLoadingStateChange(const DG::BrowserLoadingStateChangeEvent& event) {
  DG::Browser::OnLoadingStateChange(event);
  if (loadStateCallback) loadStateCallback(event.IsLoading());
}

namespace {

BuildInfo BuildInfoText() { return BuildInfo{VersionText(), PlatformText(), HostVersionText()}; }

}  // namespace

void WebAppPalette::InitBrowserControl() {
  browser->loadStateCallback = [this](bool isLoading) { HandleLoadingState(isLoading); };
  browser->urlFilter = [this](const GS::UniString& url) { return CheckNavigation(url); };
  browser->newTabFilter = [this](const GS::UniString& url) { return CheckNewTab(url); };
  // ctrl+wheel reaches the page as a synthetic wheel instead of zooming the browser.
  browser->DisableZooming();
  SetTitle(GS::UniString("KOR\\VANE"));
  const int debugPort = DG::GetCefDebugPort();
  HostLog("palette: created, CEF debug port=" + std::to_string(debugPort));

  // The page always comes from the build's policy; settings cannot point the palette elsewhere.
  const std::string& pageUrl = TrustedPagePolicy::Instance().PageUrl();
  HostLog("palette: loading " + pageUrl);
  InstallV2Host();
  const BuildInfo build = BuildInfoText();
  const std::string startUrl = BuildStartUrl(pageUrl, build);
  HostLog("palette: build parameters v=" + build.v + " os=" + build.os + " hv=" + build.hv);
  browser->LoadURL(GS::UniString(startUrl));
  RegisterBridgeObject();
  LogInfoText(GS::UniString("WebAppPalette: CEF debug port=" + std::to_string(debugPort)));
}

void WebAppPalette::HandleLoadingState(bool isLoading) {
  pageReady = !isLoading;
  LogInfoText(GS::UniString(std::string("WebAppPalette: document load-state changed (ready=") +
                            (pageReady ? "true" : "false") + ")"));
  if (!pageReady) return;
  RegisterBridgeObject();
  browser->ExecuteJS(GS::UniString(std::string(TokenPullScript())));
  if (!pageReady) return;  // a script may have started another navigation
  if (pageTrusted) StartV2Session();
  InstallCadClient();
  browser->SetZoomLevel(0.0);
  browser->ExecuteJS(GS::UniString(std::string(InputShimScript())));
  // The callback runs on the hooked threads: it only posts the delta to the main thread.
  InputHook::Install(DGGetDialogItemWindow(*this, browser->GetId()), [](short delta) {
    // A lost wheel step is logged by Post; nothing else waits for it.
    (void)MainThreadDispatcher::Post([delta] {
      if (WebAppPalette::Exists()) WebAppPalette::Instance().PostSyntheticCtrlWheel(delta);
    });
  });
}

void WebAppPalette::InstallCadClient() {
  if (!pageReady || !pageTrusted) return;
  browser->ExecuteJS(GS::UniString(ComposeCadClientScript(AllowedOriginsArray())));
  SendBridgeReady(readyEventId);
}

std::string WebAppPalette::AllowedOriginsArray() const {
  return AllowedOriginsArrayText(TrustedPagePolicy::Instance().AllowedOrigins());
}

}  // namespace Korvane
