/*
 * Rebuilds an address by cutting it into base, query and fragment, filtering the query and joining
 * the parts again. Parameters that stay keep their order and their spelling; only the values added
 * here are encoded.
 */
#include "Palette/StartUrl.h"

#include <algorithm>

namespace Korvane {

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Bytes from 0x80 up must not be negative, or the shift below would index before kHex. Byte
    // 0xC3 gives "%C3".
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void AppendQueryParam(std::string& query, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  if (!query.empty()) query.push_back('&');
  query.append(key);
  query.push_back('=');
  query += PercentEncode(value);
}

bool IsBuildParamKey(std::string_view parameter) {
  // Without '=' find gives npos and the whole parameter is the key: "v" and "v=1" match,
  // "version=1" does not.
  const std::string_view key = parameter.substr(0, parameter.find('='));
  return key == "v" || key == "os" || key == "hv";
}

std::string BuildStartUrl(std::string_view pageUrl, const BuildInfo& buildInfo) {
  std::string_view base = pageUrl;
  std::string_view fragment;
  // The fragment is cut off first, since a '?' behind '#' belongs to it and starts no query.
  if (const std::size_t hash = base.find('#'); hash != std::string_view::npos) {
    fragment = base.substr(hash);
    base = base.substr(0, hash);
  }
  std::string_view oldQuery;
  if (const std::size_t question = base.find('?'); question != std::string_view::npos) {
    oldQuery = base.substr(question + 1);
    base = base.substr(0, question);
  }

  std::string query;
  // At the last parameter amp is the size, so start passes it and the loop ends. "a=1&v=2&&b=3"
  // leaves "a=1&b=3".
  for (std::size_t start = 0; start <= oldQuery.size();) {
    const std::size_t amp = std::min(oldQuery.find('&', start), oldQuery.size());
    const std::string_view parameter = oldQuery.substr(start, amp - start);
    if (!parameter.empty() && !IsBuildParamKey(parameter)) {
      if (!query.empty()) query.push_back('&');
      query.append(parameter);
    }
    start = amp + 1;
  }
  AppendQueryParam(query, "v", buildInfo.v);
  AppendQueryParam(query, "os", buildInfo.os);
  AppendQueryParam(query, "hv", buildInfo.hv);

  std::string url(base);
  if (!query.empty()) url += "?" + query;
  url += fragment;
  return url;
}

}  // namespace Korvane
