#pragma once
// Time texts of protocol 1: whole seconds since 1970, read only from UTC texts ending in 'Z'.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Korvane {

bool IsLeapYear(int year);
// Days from 1970-01-01 to the first day of the year.
std::int64_t DaysBeforeYear(int year);
// "YYYY-MM-DDThh:mm:ss[.fraction]Z", years from 2020; the fraction is skipped.
[[nodiscard]] std::optional<std::int64_t> ParseRfc3339(std::string_view text);

}  // namespace Korvane
