#pragma once
// printf-style formatting in the "C" locale, whatever locale the host has set for the process
// or for the calling thread: the decimal point of a number stays a point.

#include <string>

namespace Platform::OS {

// The whole text that vsnprintf writes for the format and its arguments; empty when the
// format cannot be written.
std::string FormatCLocale(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Platform::OS
