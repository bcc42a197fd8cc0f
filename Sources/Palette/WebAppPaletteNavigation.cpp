// The palette's side of the page policy: what may load, which links leave for the system
// browser, and the guarded opening of those links.

#include "Foundation/MonotonicClock.h"
#include "Palette/HttpUrl.h"
#include "Palette/TrustedPagePolicy.h"
#include "Palette/WebAppPalette.h"
#include "Shell/Logger.h"

namespace Korvane {

bool WebAppPalette::CheckNavigation(const GS::UniString& url) {
  const std::string text = url.ToUtf8();
  const NavigationDecision decision = NavDecision(TrustedPagePolicy::Instance().Classify(text));
  if (decision.loadInPalette) {
    pageTrusted = decision.trusted;
    pageReady = false;
    v2SessionId.clear();
    return true;
  }
  if (decision.openOutside) {
    OpenInSystemBrowser(url);
  } else {
    LogWarnText(GS::UniString("WebAppPalette: blocked navigation outside the trusted CAD bridge origin"));
  }
  return false;
}

bool WebAppPalette::CheckNewTab(const GS::UniString& url) {
  if (!pageTrusted) return false;
  const NavigationDecision decision = NavDecision(TrustedPagePolicy::Instance().Classify(url.ToUtf8()));
  if (!decision.openOutside) return false;
  OpenInSystemBrowser(url);
  return true;
}

void WebAppPalette::OpenInSystemBrowser(const GS::UniString& url) {
  const std::string text = url.ToUtf8();
  // Only the origin is logged: paths and queries of payment and download links may carry ids.
  const std::string origin = UrlOrigin(text).value_or(std::string());
  const auto nowMs = static_cast<std::int64_t>(MonotonicMs());
  switch (DecideExternalOpen(text, externalOpenGuard, nowMs, [](const std::string& u) { return OpenInShell(u); })) {
    case ExternalOpenOutcome::Refused:
      LogWarnText(GS::UniString("WebAppPalette: refused to open " + origin +
                                " in the system browser: not a plug-in download or a Stripe page"));
      break;
    case ExternalOpenOutcome::Repeated:
      LogInfoText(GS::UniString("WebAppPalette: " + origin + " was opened in the system browser a moment ago, not again"));
      break;
    case ExternalOpenOutcome::Opened:
      LogInfoText(GS::UniString("WebAppPalette: opened " + origin + " in the system browser"));
      break;
    case ExternalOpenOutcome::Failed:
      LogWarnText(GS::UniString("WebAppPalette: could not open " + origin + " in the system browser"));
      break;
  }
}

}  // namespace Korvane
