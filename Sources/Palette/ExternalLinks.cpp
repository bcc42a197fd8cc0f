/*
 * Decides whether a link may be opened outside the page and passes it to an opener supplied by the
 * caller. DecideExternalOpen asks the address tests first, then the guard, then the opener, so a
 * refused link never changes what the guard remembers.
 */
#include "Palette/ExternalLinks.h"

#include "Shell/BuildAddresses.h"
#include "Palette/HttpUrl.h"

namespace Korvane {

bool IsPaymentPage(std::string_view url) {
  if (!IsUrlTextValid(url)) return false;
  const auto origin = UrlOrigin(url);
  if (!origin) return false;
  for (const std::string_view allowed : BuildAddresses::kPaymentOrigins) {
    // UrlOrigin drops the scheme's default port, so an https link with a spelled-out 443 compares
    // like one without.
    if (*origin == allowed) return true;
  }
  return false;
}

bool IsPluginDownloadPage(std::string_view url) {
  if (!IsUrlTextValid(url)) return false;
  const auto parsed = ParseHttpUrl(url);
  // Only the plain https address: even a spelled-out 443 is not the download page.
  if (!parsed || parsed->scheme != "https" || parsed->host != BuildAddresses::kMakerWebDomain || parsed->port != -1) {
    return false;
  }
  const std::string path = UrlPath(*parsed);
  if (!IsSafeUrlPath(path)) return false;
  return path.starts_with("/downloads/") || path == "/plugins" || path == "/plugins/" || path == "/de/plugins" ||
         path == "/de/plugins/";
}

bool RepeatOpenGuard::Allow(const std::string& url, std::int64_t nowMs) {
  // After an open at 10000 the same link is held back at 11999 and allowed at 12000. A held-back
  // repeat leaves lastMs_ alone, so it doesn't prolong the wait.
  if (armed_ && url == lastUrl_ && nowMs >= lastMs_ && nowMs - lastMs_ < 2000) return false;
  armed_ = true;
  lastUrl_ = url;
  lastMs_ = nowMs;
  return true;
}

bool ClassifyExternalLink(std::string_view url) { return IsPaymentPage(url) || IsPluginDownloadPage(url); }

ExternalOpenOutcome DecideExternalOpen(const std::string& url, RepeatOpenGuard& guard, std::int64_t nowMs,
                                       const std::function<bool(const std::string&)>& opener) {
  if (!ClassifyExternalLink(url)) return ExternalOpenOutcome::Refused;
  if (!guard.Allow(url, nowMs)) return ExternalOpenOutcome::Repeated;
  return opener && opener(url) ? ExternalOpenOutcome::Opened : ExternalOpenOutcome::Failed;
}

}  // namespace Korvane
