#pragma once
// The small conversions of the .glb writer: finiteness, normals, little-endian values,
// chunk alignment and the JSON text of numbers and strings. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// True when none of the n values is NaN or infinite.
bool AllFinite(const double* values, std::size_t n);

// The unit normal as floats, or (0, 0, 1) when the length is not finite or below 1e-12.
void NormalizeOrUp(double x, double y, double z, float out[3]);

// The double rounded to float, or 0 when that float would be NaN or infinite.
float FiniteFloatOrZero(double value);

// Four bytes, least significant first; a float goes by its IEEE-754 bit pattern.
void AppendU32LE(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendFloatLE(std::vector<std::uint8_t>& out, float value);

// Appends zero bytes until the length is a multiple of four.
void PadToMultipleOfFour(std::vector<std::uint8_t>& out);

// "%.6g" and "%.9g" in the C locale whatever the process locale; a NaN or an infinity,
// which JSON cannot hold, is written 0.
std::string FormatNumberG6(double value);
std::string FormatNumberG9(float value);

// The content of a JSON string: \b \t \n \f \r, \" and \\, other bytes below 0x20 as
// \u00XX with upper-case hex digits; every other byte unchanged.
std::string GlbJsonEscape(std::string_view text);

}  // namespace Korvane
