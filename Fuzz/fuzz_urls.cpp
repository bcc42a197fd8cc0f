// The address checks on arbitrary texts: the strict http(s) reader with its origin and path
// rules, the trusted-page and external-link policy the palette navigates by, the start
// address built from the page address, and the upload address an export command names.
// Each answer must agree with the others where they describe the same address.

#include "Fuzz/FuzzSupport.h"
#include "Palette/ExternalLinks.h"
#include "Palette/HttpUrl.h"
#include "Palette/StartUrl.h"
#include "Palette/TrustedPagePolicy.h"
#include "Protocol/UploadUrl.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace Korvane;
using KorvaneFuzz::Check;

std::int32_t EffectivePort(const ParsedUrl& url) {
  if (url.port != -1) return url.port;
  return url.scheme == "https" ? 443 : 80;
}

void CheckParsed(std::string_view url) {
  const std::optional<ParsedUrl> parsed = ParseHttpUrl(url);
  if (!parsed) {
    Check(!UrlOrigin(url));
    return;
  }
  Check(parsed->scheme == "http" || parsed->scheme == "https");
  Check(!parsed->host.empty());
  Check(parsed->rest.empty() || parsed->rest.front() == '/' || parsed->rest.front() == '?' || parsed->rest.front() == '#');
  Check(url.ends_with(parsed->rest));
  // The origin reads back as the same origin.
  const std::string origin = OriginText(*parsed);
  const std::optional<ParsedUrl> again = ParseHttpUrl(origin);
  Check(again && OriginText(*again) == origin && again->rest.empty());
  Check(UrlOrigin(url) == origin);
  const std::string path = UrlPath(*parsed);
  Check(!path.empty() && path.find_first_of("?#") == std::string::npos);

  // Where the upload check takes the same address, both name the same host and port.
  CadV2::UploadUrlParts parts;
  std::string error;
  if (CadV2::CheckUploadUrl(std::string(url), parts, error)) {
    Check(parts.scheme == parsed->scheme && parts.host == parsed->host && parts.port == EffectivePort(*parsed));
  }
}

// No segment that walks up or stays put, however it is spelt, passes.
void CheckPath(std::string_view path) {
  if (!IsSafeUrlPath(path)) return;
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.substr(i, 3) == "%2e" || path.substr(i, 3) == "%2E") {
      decoded += '.';
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  for (std::size_t start = 0;;) {
    const std::size_t slash = decoded.find('/', start);
    const std::string piece = decoded.substr(start, slash - start);
    Check(piece != "." && piece != "..");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

void CheckPolicy(std::string_view url) {
  const TrustedPagePolicy& policy = TrustedPagePolicy::Instance();
  const std::int32_t kind = policy.Classify(url);
  Check(kind >= 0 && kind <= 3);
  Check((kind == 0) == policy.IsAllowedOrigin(url));
  if (kind == 1) Check(IsPaymentPage(url));
  if (kind == 2) Check(IsPluginDownloadPage(url) && !IsPaymentPage(url));
  const NavigationDecision decision = NavDecision(kind);
  Check(!(decision.loadInPalette && decision.openOutside));
  Check(decision.trusted == decision.loadInPalette);

  if (IsPluginDownloadPage(url)) {
    const std::optional<ParsedUrl> parsed = ParseHttpUrl(url);
    Check(parsed && parsed->scheme == "https" && parsed->port == -1 && IsSafeUrlPath(UrlPath(*parsed)));
  }

  RepeatOpenGuard guard;
  int opened = 0;
  const auto opener = [&opened](const std::string&) { return ++opened > 0; };
  const std::string link(url);
  const ExternalOpenOutcome first = DecideExternalOpen(link, guard, 1000, opener);
  Check((first == ExternalOpenOutcome::Refused) == !ClassifyExternalLink(url));
  if (first == ExternalOpenOutcome::Opened) {
    Check(DecideExternalOpen(link, guard, 2999, opener) == ExternalOpenOutcome::Repeated);
    Check(DecideExternalOpen(link, guard, 3000, opener) == ExternalOpenOutcome::Opened);
  }
}

// The build's parameters appear once each, behind whatever else the page address carried,
// and the fragment stays where it was.
void CheckStartUrl(std::string_view pageUrl) {
  const BuildInfo build{"1.0.0", "linux x64", "30/3000"};
  const std::string url = BuildStartUrl(pageUrl, build);
  const std::size_t hash = pageUrl.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : pageUrl.substr(hash);
  Check(url.ends_with(fragment));
  const std::string_view head = std::string_view(url).substr(0, url.size() - fragment.size());
  const std::size_t question = head.find('?');
  Check(question != std::string_view::npos);
  const std::string_view query = head.substr(question + 1);
  int v = 0, os = 0, hv = 0;
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view parameter = query.substr(start, amp - start);
    v += parameter == "v=1.0.0";
    os += parameter == "os=linux%20x64";
    hv += parameter == "hv=30%2F3000";
    if (IsBuildParamKey(parameter)) {
      Check(parameter == "v=1.0.0" || parameter == "os=linux%20x64" || parameter == "hv=30%2F3000");
    }
    start = amp + 1;
  }
  Check(v == 1 && os == 1 && hv == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  if (IsUrlTextValid(url)) Check(!url.empty() && url.size() <= 8192);
  CheckParsed(url);
  CheckPath(url);
  CheckPolicy(url);
  CheckStartUrl(url);
  return 0;
}
