/*
 * Checks an upload address by hand, from the whole text inward: length and characters, scheme,
 * authority, host, port, then the rule for plain http. CheckUploadUrl leaves through Fail at the
 * first broken rule and fills the parts after the last one, so a refused address leaves them at
 * their defaults. Path and query get no check beyond the character and fragment rules.
 */
#include "Protocol/UploadUrl.h"

#include "Foundation/TextShapes.h"

namespace Korvane::CadV2 {
namespace {

bool IsSchemeChar(char c) { return IsAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

// True for an empty host, which the caller refuses separately.
bool IsHostNameChars(const std::string& host) {
  for (char c : host) {
    if (!IsAsciiAlnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

bool Fail(std::string& error, const char* message) {
  error = message;
  return false;
}

}  // namespace

bool IsBracketedHostLiteral(const std::string& host) {
  // Four characters is the length of "[::]"; the size test also keeps front() and back() off an
  // empty string.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  for (std::size_t i = 1; i + 1 < host.size(); ++i) {
    const char c = host[i];
    if (!IsHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

bool CheckUploadUrl(const std::string& url, UploadUrlParts& parts, std::string& error) {
  parts = UploadUrlParts{};
  error.clear();

  if (url.empty() || url.size() > 4096) return Fail(error, "uploadUrl must be 1-4096 characters");
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // The range '!' to '~' leaves out space, control characters, DEL and bytes above ASCII. A
    // backslash is refused because some URL parsers read it as '/', and would then see another
    // host than this code does.
    if (byte < '!' || byte > '~' || c == '\\') {
      return Fail(error, "uploadUrl must be printable ASCII without spaces or backslashes");
    }
  }
  if (url.find('#') != std::string::npos) return Fail(error, "uploadUrl must not carry a fragment");

  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !IsAsciiLetter(url[0])) return Fail(error, "uploadUrl has no scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i])) return Fail(error, "uploadUrl has no scheme");
  }
  const std::string scheme = LowerAscii(url.substr(0, colon));
  if (scheme != "https" && scheme != "http") {
    return Fail(error, "uploadUrl must be https (or http to 127.0.0.1 or localhost)");
  }
  // compare accepts a start equal to the length, so "https:" fails here without throwing.
  if (url.compare(colon + 1, 2, "//") != 0) return Fail(error, "uploadUrl must name a host");

  const std::size_t authorityStart = colon + 3;
  std::size_t authorityEnd = url.find_first_of("/?", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  if (authority.find('@') != std::string::npos) return Fail(error, "uploadUrl must not carry user info");

  std::string host;
  std::string portText;
  bool portGiven = false;
  // Brackets are handled first so that the colons inside are not taken for the port separator:
  // "[::1]:8443" gives host "[::1]" and port text "8443".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return Fail(error, "uploadUrl has a malformed host");
    host = authority.substr(0, close + 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail(error, "uploadUrl has a malformed host");
      portText = rest.substr(1);
      portGiven = true;
    }
    if (!IsBracketedHostLiteral(host)) return Fail(error, "uploadUrl has a malformed host");
  } else {
    const std::size_t portColon = authority.find(':');
    // Without a colon the npos length takes the whole authority. With two, as in "a:1:2", the port
    // text becomes "1:2" and fails the digit test.
    host = authority.substr(0, portColon);
    if (portColon != std::string::npos) {
      portText = authority.substr(portColon + 1);
      portGiven = true;
    }
    if (!IsHostNameChars(host)) return Fail(error, "uploadUrl has a malformed host");
  }
  if (host.empty()) return Fail(error, "uploadUrl must name a host");

  std::int32_t port = scheme == "https" ? 443 : 80;
  if (portGiven) {
    // Five digits bound the value at 99999, so the sum below cannot overflow. Leading zeros are
    // accepted: "00080" is 80. A colon with nothing after it is refused.
    if (portText.empty() || portText.size() > 5) return Fail(error, "uploadUrl port must be 1-65535");
    std::int32_t value = 0;
    for (char c : portText) {
      if (!IsDecimalDigit(c)) return Fail(error, "uploadUrl port must be 1-65535");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return Fail(error, "uploadUrl port must be 1-65535");
    port = value;
  }

  const std::string lowerHost = LowerAscii(host);
  // Compared as text, so other loopback forms such as "[::1]" are refused over http.
  if (scheme == "http" && lowerHost != "127.0.0.1" && lowerHost != "localhost") {
    return Fail(error, "uploadUrl over http must go to 127.0.0.1 or localhost");
  }

  parts.scheme = scheme;
  parts.host = lowerHost;
  parts.port = port;
  parts.portGiven = portGiven;
  return true;
}

bool IsLowercaseUuidV4(const std::string& text) {
  if (!HasUuidShape(text, IsLowerHexDigit)) return false;
  const char variant = text[19];
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

}  // namespace Korvane::CadV2
