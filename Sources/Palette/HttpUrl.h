#pragma once
// The strict http(s) URL reader and the origin and path rules the page policy rests on.
// Every malformed URL simply fails; nothing is reported.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

struct ParsedUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case name, or an IPv6 literal with its brackets
  std::int32_t port = -1;  // -1 when the URL names no port
  std::string rest;    // path, query and fragment as written
};

// 1 to 8192 characters, each a letter, a digit or one of -._~:/?#[]@!&()*+,;=%
bool IsUrlTextValid(std::string_view url);
[[nodiscard]] std::optional<ParsedUrl> ParseHttpUrl(std::string_view url);
// scheme://host, with ":port" only when a port is given and is not the scheme's default.
std::string OriginText(const ParsedUrl& url);
// The origin, or nothing (empty text) when the URL does not parse.
[[nodiscard]] std::optional<std::string> UrlOrigin(std::string_view url);
// The rest up to the first '?' or '#'; "/" when empty.
std::string UrlPath(const ParsedUrl& url);
// No encoded slashes or backslashes, no "." or ".." segment (also when written %2e).
bool IsSafeUrlPath(std::string_view path);

}  // namespace Korvane
