/*
 * Sorts an address into one of four classes by its origin and then by two page tests, and
 * NavDecision turns the class into flags. The page URL and the origin list come from build
 * constants and do not change after construction.
 */
#include "Palette/TrustedPagePolicy.h"

#include "Shell/BuildAddresses.h"
#include "Palette/ExternalLinks.h"
#include "Palette/HttpUrl.h"

namespace Korvane {

TrustedPagePolicy::TrustedPagePolicy()
    : pageUrl_(BuildAddresses::kWebAppPageUrl),
      allowedOrigins_{std::string(BuildAddresses::kWebAppOrigin)},
      source_(BuildAddresses::kPolicySource) {}

const TrustedPagePolicy& TrustedPagePolicy::Instance() {
  static const TrustedPagePolicy policy;
  return policy;
}

bool TrustedPagePolicy::IsAllowedOrigin(std::string_view url) const {
  // Whole origins are compared, not prefixes, so an address that merely begins with an allowed
  // origin does not match.
  const auto origin = UrlOrigin(url);
  if (!origin) return false;
  for (const auto& allowed : allowedOrigins_) {
    if (*origin == allowed) return true;
  }
  return false;
}

std::int32_t TrustedPagePolicy::Classify(std::string_view url) const {
  // The application's own origin comes first, so none of its pages is ever sent out.
  if (IsAllowedOrigin(url)) return 0;
  if (IsPaymentPage(url)) return 1;
  if (IsPluginDownloadPage(url)) return 2;
  return 3;
}

std::string TrustedPagePolicy::Describe() const {
  std::string text = "source=" + source_ + " url=" + pageUrl_ + " allowedOrigins=[";
  for (std::size_t i = 0; i < allowedOrigins_.size(); ++i) {
    if (i > 0) text += ", ";
    text += allowedOrigins_[i];
  }
  return text + "]";
}

NavigationDecision NavDecision(std::int32_t classification) {
  NavigationDecision decision;
  // Class 3, like any unlisted number, leaves all three flags false, which blocks the address.
  decision.loadInPalette = decision.trusted = classification == 0;
  decision.openOutside = classification == 1 || classification == 2;
  return decision;
}

}  // namespace Korvane
