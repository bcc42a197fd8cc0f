#pragma once
// The small conversions of the .glb writer: finiteness, normals, little-endian values and
// the JSON text of numbers and strings. Pure; any thread.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Defined here because the builder runs them for every corner it is given.

// True when none of the n values is NaN or infinite.
inline bool AllFinite(const double* values, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The unit normal as floats, or (0, 0, 1) when the length is not finite or below 1e-12.
inline void NormalizeOrUp(double x, double y, double z, float out[3]) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!std::isfinite(length) || length < 1e-12) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    return;
  }
  out[0] = static_cast<float>(x / length);
  out[1] = static_cast<float>(y / length);
  out[2] = static_cast<float>(z / length);
}

// The double rounded to float, or 0 when that float would be NaN or infinite.
inline float FiniteFloatOrZero(double value) {
  // Checked in double first: a double beyond the float range has no float to round to.
  if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) return 0.0f;
  return static_cast<float>(value);
}

// Four bytes a value, least significant first; a float goes by its IEEE-754 bit pattern.
void AppendU32LE(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendU32sLE(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> values);
void AppendFloatsLE(std::vector<std::uint8_t>& out, std::span<const float> values);

// "%.6g" and "%.9g" in the C locale whatever the process locale; a NaN or an infinity,
// which JSON cannot hold, is written 0.
std::string FormatNumberG6(double value);
std::string FormatNumberG9(float value);

// The content of a JSON string: \b \t \n \f \r, \" and \\, other bytes below 0x20 as
// \u00XX with upper-case hex digits; every other byte unchanged.
std::string GlbJsonEscape(std::string_view text);

}  // namespace Korvane
