#include "Foundation/FixedDecimals.h"

#include <algorithm>
#include <charconv>

namespace Korvane {

std::string FixedDecimals(double value, int decimals) {
  // to_chars follows the C grammar and never the process locale; "inf" and "nan" as printf writes them.
  // The buffer fits the longest finite double (309 digits) with the decimals the callers use.
  char buffer[400];
  const int precision = std::clamp(decimals, 0, 40);
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  return std::string(buffer, written.ptr);
}

}  // namespace Korvane
