/*
 * Splits an http or https address into scheme, host, port and rest, and derives the origin and
 * path from those parts. ParseHttpUrl accepts or refuses the whole text; OriginText and UrlPath
 * rely on the lower-cased, checked fields it leaves. IsSafeUrlPath is a separate test that callers
 * run on the path themselves, since parsing keeps the rest as written.
 */
#include "Palette/HttpUrl.h"

#include "Foundation/TextShapes.h"

namespace Korvane {

bool IsUrlTextValid(std::string_view url) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!&()*+,;=%";
  if (url.empty() || url.size() > 8192) return false;
  for (const char c : url) {
    if (!IsAsciiLetter(c) && !IsDecimalDigit(c) && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<ParsedUrl> ParseHttpUrl(std::string_view url) {
  if (url.empty()) return std::nullopt;
  for (const char c : url) {
    // Bytes from 0x80 up fail one of the two bounds whether char is signed or not. Browsers read a
    // backslash in http addresses as a slash, which would end the host elsewhere than here.
    if (c < '!' || c > '~' || c == '\\') return std::nullopt;
  }
  const std::size_t schemeEnd = url.find("://");
  if (url.size() < 3 || schemeEnd == std::string_view::npos) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = LowerAscii(url.substr(0, schemeEnd));
  if (parsed.scheme != "http" && parsed.scheme != "https") return std::nullopt;

  const std::size_t authorityStart = schemeEnd + 3;
  // The authority ends at the first of these, so an '@' later in the path or query is not refused
  // below.
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // A user part could make the host read differently to the browser and to us.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view behind = authority.substr(close + 1);
    if (!behind.empty()) {
      if (behind.front() != ':') return std::nullopt;
      hasPort = true;
      portText = behind.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    // Without a colon the count is npos and the whole authority is the host. An IPv6 address
    // without brackets fails: "fe80::1" leaves ":1" as the port, which is not all digits.
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(colon + 1);
    }
  }
  if (host.empty() || (hasPort && portText.empty())) return std::nullopt;

  parsed.host = LowerAscii(host);
  if (parsed.host.front() != '[') {
    for (const char c : parsed.host) {
      if (!(c >= 'a' && c <= 'z') && !IsDecimalDigit(c) && c != '-' && c != '.') return std::nullopt;
    }
  } else {
    if (parsed.host.size() < 3) return std::nullopt;
    for (std::size_t i = 1; i + 1 < parsed.host.size(); ++i) {
      const char c = parsed.host[i];
      if (!IsDecimalDigit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') return std::nullopt;
    }
  }

  if (hasPort) {
    // Five digits keep the value at 99999 or less, so the sum can't overflow before the range
    // test. "00080" reads as 80.
    if (portText.size() > 5) return std::nullopt;
    std::int32_t port = 0;
    for (const char c : portText) {
      if (!IsDecimalDigit(c)) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    parsed.port = port;
  }
  parsed.rest.assign(url.substr(authorityEnd));
  return parsed;
}

std::string OriginText(const ParsedUrl& url) {
  std::string origin = url.scheme + "://" + url.host;
  const std::int32_t defaultPort = url.scheme == "https" ? 443 : 80;
  // A default port belongs to its scheme: http on 443 keeps ":443".
  if (url.port != -1 && url.port != defaultPort) origin += ":" + std::to_string(url.port);
  return origin;
}

std::optional<std::string> UrlOrigin(std::string_view url) {
  const std::optional<ParsedUrl> parsed = ParseHttpUrl(url);
  if (!parsed) return std::nullopt;
  return OriginText(*parsed);
}

std::string UrlPath(const ParsedUrl& url) {
  // "/plugins?x=1#top" gives "/plugins"; a rest of "?x=1" gives an empty path and so "/".
  const std::string path = url.rest.substr(0, url.rest.find_first_of("?#"));
  return path.empty() ? "/" : path;
}

bool IsSafeUrlPath(std::string_view path) {
  std::string lower = LowerAscii(path);
  if (lower.size() > 2 &&
      (lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos)) {
    return false;
  }
  // Decoding comes before the split, so "/a/%2E%2e/b" becomes "/a/../b" and is refused below.
  for (std::size_t at = lower.find("%2e"); at != std::string::npos; at = lower.find("%2e", at + 1)) {
    lower.replace(at, 3, ".");
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = lower.find('/', start);
    // For the last piece slash is npos, and the oversized count simply takes the tail. Empty
    // pieces, as in "a//b", pass.
    const std::string_view piece = std::string_view(lower).substr(start, slash - start);
    if (piece == "." || piece == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace Korvane
