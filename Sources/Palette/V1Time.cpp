/*
 * Reads a UTC time text by fixed positions and counts its seconds since 1970. ParseRfc3339 checks
 * separators and digits first, then ranges, and only then does the arithmetic, so the helpers rely
 * on input already checked.
 */
#include "Palette/V1Time.h"

namespace Korvane {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits at all these positions; it does not test them.
int Number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, or the table is read out of bounds.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t DaysBeforeYear(int year) {
  std::int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  return days;
}

std::optional<std::int64_t> ParseRfc3339(std::string_view text) {
  // The shortest form has 19 characters and the 'Z', so indexes up to 19 exist below.
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  const int year = Number(text, 0, 4);
  const int month = Number(text, 5, 2);
  const int day = Number(text, 8, 2);
  const int hour = Number(text, 11, 2);
  const int minute = Number(text, 14, 2);
  const int second = Number(text, 17, 2);
  if (year < 2020 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  // A leap second, written as 60, is refused.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t pos = 19;
  if (text[pos] == '.') {
    ++pos;
    const std::size_t digits = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    if (pos == digits) return std::nullopt;
  }
  // Only UTC: 'Z' and nothing after it.
  if (pos != text.size() - 1 || text[pos] != 'Z') return std::nullopt;

  // For midnight on 1 March 2024: 19723 days before the year, 31 + 29 for the months and 0 for the
  // day give 19783, times 86400 is 1709251200.
  std::int64_t days = DaysBeforeYear(year);
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day - 1;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace Korvane
