#include "Foundation/JsonWrite.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace Korvane {

namespace {

// The escapes of a JSON string; every unit from 0x20 up but the quote and the backslash is
// copied as it is, so the same rules serve UTF-8 bytes and UTF-16 units.
template <class Char>
void AppendEscaped(std::basic_string_view<Char> text, std::basic_string<Char>& out, const char* hexDigits) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (unit >= 0x20 && unit != '"' && unit != '\\') continue;
    out.append(text.data() + runStart, i - runStart);
    runStart = i + 1;
    const char* escape = nullptr;
    switch (unit) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case 0x08: escape = "\\b"; break;
      case 0x0C: escape = "\\f"; break;
      case 0x0A: escape = "\\n"; break;
      case 0x0D: escape = "\\r"; break;
      case 0x09: escape = "\\t"; break;
      default: break;
    }
    if (escape != nullptr) {
      for (; *escape != '\0'; ++escape) out.push_back(static_cast<Char>(*escape));
      continue;
    }
    for (const char c : {'\\', 'u', '0', '0', hexDigits[unit >> 4], hexDigits[unit & 0x0F]}) {
      out.push_back(static_cast<Char>(c));
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

}  // namespace

void WriteJsonString(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  WriteJsonStringContent(text, out);
  out.push_back('"');
}

void WriteJsonStringContent(std::string_view text, std::string& out, JsonHexDigits digits) {
  AppendEscaped(text, out, digits == JsonHexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef");
}

void WriteJsonStringContent(std::u16string_view text, std::u16string& out) {
  AppendEscaped(text, out, "0123456789abcdef");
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
