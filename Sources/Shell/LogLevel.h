#pragma once
// Severity of a log line; a lower number is more severe.

#include <cstdint>

namespace Korvane {

enum class LogLevel : std::int32_t { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// "ERROR", "WARN ", "INFO ", "DEBUG", and "?????" for any other value.
const char* LogLevelName(LogLevel level);

}  // namespace Korvane
