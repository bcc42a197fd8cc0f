#pragma once
// The one web application the palette shows, and for every address the decision whether
// it loads in the palette (trusted), opens in the system browser, or is blocked.
// Read-only after its first construction; used on the main thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

struct NavigationDecision {
  bool loadInPalette = false;
  bool trusted = false;
  bool openOutside = false;
};

class TrustedPagePolicy {
 public:
  static const TrustedPagePolicy& Instance();

  const std::string& PageUrl() const { return pageUrl_; }
  const std::vector<std::string>& AllowedOrigins() const { return allowedOrigins_; }
  const std::string& Source() const { return source_; }

  // 0 trusted application page, 1 payment page, 2 plug-in download page, 3 anything else.
  std::int32_t Classify(std::string_view url) const;
  bool IsAllowedOrigin(std::string_view url) const;
  // "source=... url=... allowedOrigins=[...]" for the start-up log.
  std::string Describe() const;

 private:
  TrustedPagePolicy();

  std::string pageUrl_;
  std::vector<std::string> allowedOrigins_;
  std::string source_;
};

NavigationDecision NavDecision(std::int32_t classification);

}  // namespace Korvane
