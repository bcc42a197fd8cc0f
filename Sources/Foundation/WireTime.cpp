/*
 * Converts between tick counts, calendar dates and RFC 3339 text with integer arithmetic alone.
 * Formatting splits ticks into a day, a second of the day and a fraction, floored so that the last
 * two are never negative, and takes the date from CivilFromDays. Parsing checks the shape first,
 * then the ranges, and builds the count through DaysFromCivil, the inverse conversion. The parser
 * writes its result only after the last check.
 */
#include "Foundation/WireTime.h"

#include <chrono>
#include <cstdio>

namespace Korvane {
namespace {

// Rounds down for a positive b, where plain division rounds towards zero: -1 / 86400 gives 0 with
// remainder -1, so the result becomes -1, the day before.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b) < 0) --q;
  return q;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that these bytes exist and are digits; nothing is tested here.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[pos + i] - '0');
  return value;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned MonthLength(std::int64_t year, unsigned month) {
  static const unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

}  // namespace

// Era-based conversions: 400-year eras of 146097 days, years counted from March so the
// leap day falls last, day 0 of the shifted count at 0000-03-01.
CivilDate CivilFromDays(std::int64_t days) {
  // Day 0 traced: z 719468 lies in era 4 with doe 135080, yoe 369 and doy 306; mp 10 then gives
  // day 1 and month 1, and the year is 369 + 1600 + 1 = 1970.
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;                                      // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  CivilDate date;
  date.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;                                                   // [0, 399]
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;                                // [0, 11]
  // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: 0, 31, 61, 92
  // and so on.
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;          // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                            // [0, 146096]
  return era * 146097 + doe - 719468;
}

std::int64_t NowTicks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return static_cast<std::int64_t>(micros) * 10;
}

std::string FormatRfc3339(std::int64_t ticks) {
  // Quotient and remainder rather than ticks - seconds * kTicksPerSecond: that product
  // leaves the int64 range for the lowest tick counts.
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t fraction = ticks % kTicksPerSecond;
  // Tick -1 leaves 0 seconds and fraction -1; the borrow makes it second -1 with 9,999,999 ticks,
  // printed as 23:59:59.999 on 1969-12-31.
  if (fraction < 0) {
    fraction += kTicksPerSecond;
    --seconds;
  }
  const std::int64_t days = FloorDiv(seconds, 86400);
  const std::int64_t secondOfDay = seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  // Any int64 tick count lies within about 29,000 years of 1970, so the text stays well
  // under 40 characters; the larger buffer only quiets the compiler's worst case. The sign
  // stands apart so that a year before 0 keeps four digits too.
  char buffer[96];
  std::snprintf(buffer, sizeof(buffer), "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", date.year < 0 ? "-" : "",
                static_cast<long long>(date.year < 0 ? -date.year : date.year), date.month, date.day,
                static_cast<long long>(secondOfDay / 3600), static_cast<long long>((secondOfDay / 60) % 60),
                static_cast<long long>(secondOfDay % 60), static_cast<long long>(fraction / 10'000));
  return buffer;
}

std::string NowRfc3339() { return FormatRfc3339(NowTicks()); }

bool ParseRfc3339Ticks(std::string_view text, std::int64_t& out) {
  // Twenty characters are the shortest form, 19 of date and time plus Z, so text[19] can be read
  // below.
  if (text.size() < 20 || text.size() > 40) return false;
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < 19; ++i) {
    if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  std::size_t pos = 19;
  std::int64_t fraction = 0;
  if (text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos + digits < text.size() && IsDigit(text[pos + digits])) ++digits;
    if (digits == 0 || digits > 7) return false;
    // Missing digits count as zeros, which scales the fraction to ticks: .5 gives 5,000,000.
    for (std::size_t i = 0; i < 7; ++i) fraction = fraction * 10 + (i < digits ? text[pos + i] - '0' : 0);
    pos += digits;
  }
  std::int64_t offsetMinutes = 0;
  if (pos < text.size() && text[pos] == 'Z' && pos + 1 == text.size()) {
    offsetMinutes = 0;
  } else if (text.size() - pos == 6 && (text[pos] == '+' || text[pos] == '-') && IsDigit(text[pos + 1]) &&
             IsDigit(text[pos + 2]) && text[pos + 3] == ':' && IsDigit(text[pos + 4]) && IsDigit(text[pos + 5])) {
    const int hh = Digits(text, pos + 1, 2);
    const int mm = Digits(text, pos + 4, 2);
    if (hh > 14 || mm > 59) return false;
    offsetMinutes = (text[pos] == '+' ? 1 : -1) * (hh * 60 + mm);
  } else {
    return false;
  }
  const int year = Digits(text, 0, 4);
  const unsigned month = static_cast<unsigned>(Digits(text, 5, 2));
  const unsigned day = static_cast<unsigned>(Digits(text, 8, 2));
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  // The month is checked before MonthLength uses it as an index.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > MonthLength(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  // The offset is subtracted to reach UTC: 01:00 at +02:00 is 23:00 of the day before.
  const std::int64_t minutes = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offsetMinutes;
  out = (minutes * 60 + second) * kTicksPerSecond + fraction;
  return true;
}

}  // namespace Korvane
