#include "Export/GlbEncoding.h"

#include "Foundation/JsonWrite.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Korvane {

namespace {

std::string FormatGeneral(double value, int precision) {
  if (!std::isfinite(value)) return "0";
  // to_chars with a precision formats as printf's %g does in the C locale.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::string(buffer, result.ptr);
}

}  // namespace

void AppendU32LE(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

namespace {

// On a little-endian machine the values' own bytes are the file's.
template <typename Value>
void AppendWordsLE(std::vector<std::uint8_t>& out, std::span<const Value> values) {
  static_assert(sizeof(Value) == 4);
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    out.insert(out.end(), bytes, bytes + values.size_bytes());
  } else {
    for (const Value value : values) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      AppendU32LE(out, bits);
    }
  }
}

}  // namespace

void AppendU32sLE(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> values) { AppendWordsLE(out, values); }

void AppendFloatsLE(std::vector<std::uint8_t>& out, std::span<const float> values) { AppendWordsLE(out, values); }

std::string FormatNumberG6(double value) { return FormatGeneral(value, 6); }

std::string FormatNumberG9(float value) { return FormatGeneral(double(value), 9); }

// Control bytes with upper-case hex digits, as the model files have always been written.
std::string GlbJsonEscape(std::string_view text) {
  std::string out;
  WriteJsonStringContent(text, out, JsonHexDigits::Upper);
  return out;
}

}  // namespace Korvane
