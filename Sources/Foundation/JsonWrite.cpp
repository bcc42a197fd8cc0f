#include "Foundation/JsonWrite.h"

#include <charconv>
#include <cmath>

namespace Korvane {

void WriteJsonString(std::string_view text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
        break;
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out.push_back('"');
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  WriteJsonString(text, out);
  return out;
}

void WriteJsonDouble(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";  // keeps the output valid JSON
    return;
  }
  // to_chars in general form with precision 17 is defined as printf's "%.17g" in the C
  // locale, whatever locale the process runs in.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

}  // namespace Korvane
