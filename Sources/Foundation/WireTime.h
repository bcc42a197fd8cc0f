#pragma once
// Wire time: 100-nanosecond ticks since 1970-01-01T00:00:00Z, UTC, no leap seconds, and its
// RFC 3339 text in both directions.

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
};

// The system's UTC time, cut down to a whole microsecond.
std::int64_t NowTicks();
// "YYYY-MM-DDThh:mm:ss.mmmZ", milliseconds truncated; times before 1970 floor. Defined for
// every tick count: years before 0 carry a "-", years past 9999 more digits.
std::string FormatRfc3339(std::int64_t ticks);
std::string NowRfc3339();
// True and the time for strict RFC 3339 text with a zone; false leaves out unchanged.
[[nodiscard]] bool ParseRfc3339Ticks(std::string_view text, std::int64_t& out);

// Proleptic Gregorian calendar; day 0 is 1970-01-01, negative before it.
CivilDate CivilFromDays(std::int64_t days);
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace Korvane
