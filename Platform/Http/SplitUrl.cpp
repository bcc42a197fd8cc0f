/*
 * Takes an http or https address apart with libcurl's URL parser, after checks of its own on the
 * raw text. The parts are gathered in local strings and copied to the caller only once all have
 * passed, so a false result leaves parts at its defaults. Small owner types free the parser's
 * handle and the strings it returns on every path out.
 */
#include "Platform/Http/HttpExchange.h"

#include <curl/curl.h>

#include <memory>

namespace Platform::Http {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool GetPart(CURLU* url, CURLUPart part, unsigned flags, std::string& out) {
  CurlText value;
  if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return false;
  out = value.text;
  return true;
}

}  // namespace

bool SplitUrl(std::string_view url, UrlParts& parts) {
  parts = UrlParts{};
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  // An empty authority ("http:///path") names no host; libcurl would take the path for one.
  const std::size_t authority = url.find("://");
  if (authority == std::string_view::npos || authority + 3 >= url.size() ||
      std::string_view("/?#").find(url[authority + 3]) != std::string_view::npos)
    return false;
  const std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
  if (!handle) return false;
  // The path and query stay exactly as written: nothing is escaped or normalised.
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;

  std::string scheme, host, port, path, query;
  if (!GetPart(handle.get(), CURLUPART_SCHEME, 0, scheme)) return false;
  if (scheme != "http" && scheme != "https") return false;
  if (!GetPart(handle.get(), CURLUPART_HOST, 0, host) || host.empty()) return false;
  if (!GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return false;
  if (!GetPart(handle.get(), CURLUPART_PATH, 0, path)) path.clear();
  const bool hasQuery = GetPart(handle.get(), CURLUPART_QUERY, 0, query);

  std::int32_t number = 0;
  for (const char c : port) {
    // Checking number before it grows keeps it far from overflow: "700000" is refused at its sixth
    // digit, when number is 70000, while "70000" falls to the check after the loop.
    if (c < '0' || c > '9' || number > 65535) return false;
    number = number * 10 + (c - '0');
  }
  if (number <= 0 || number > 65535) return false;

  parts.host = host;
  parts.port = number;
  parts.https = scheme == "https";
  parts.pathAndQuery = path.empty() ? "/" : path;
  if (hasQuery) parts.pathAndQuery += "?" + query;
  return true;
}

}  // namespace Platform::Http
