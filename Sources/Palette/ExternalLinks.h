#pragma once
// Links that may leave the palette for the system browser: the payment provider's hosted
// pages and the maker's plug-in download pages, opened at most once per 2 s per link.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Korvane {

bool IsPaymentPage(std::string_view url);
bool IsPluginDownloadPage(std::string_view url);

// Remembers the last link opened outside, so that a double click opens it once.
class RepeatOpenGuard {
 public:
  bool Allow(const std::string& url, std::int64_t nowMs);

 private:
  std::string lastUrl_;
  std::int64_t lastMs_ = 0;
  bool armed_ = false;
};

enum class ExternalOpenOutcome : int { Refused = 0, Repeated = 1, Opened = 2, Failed = 3 };

// True for a payment page or a plug-in download page.
bool ClassifyExternalLink(std::string_view url);
ExternalOpenOutcome DecideExternalOpen(const std::string& url, RepeatOpenGuard& guard, std::int64_t nowMs,
                                       const std::function<bool(const std::string&)>& opener);

}  // namespace Korvane
