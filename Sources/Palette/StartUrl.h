#pragma once
// The web application's start address: the page URL with the build's v, os and hv
// parameters in place of any the page URL already carries.

#include <string>
#include <string_view>

namespace Korvane {

struct BuildInfo {
  std::string v;
  std::string os;
  std::string hv;
};

// A-Z a-z 0-9 - . _ ~ pass; every other byte becomes %XX (upper-case hex).
std::string PercentEncode(std::string_view text);
// key=value with the value percent-encoded, behind '&' when the query is not empty;
// an empty value adds nothing.
void AppendQueryParam(std::string& query, std::string_view key, std::string_view value);
// The parameter's key is exactly "v", "os" or "hv".
bool IsBuildParamKey(std::string_view parameter);
std::string BuildStartUrl(std::string_view pageUrl, const BuildInfo& buildInfo);

}  // namespace Korvane
