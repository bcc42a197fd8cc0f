/*
 * Checks the conversion between 100-nanosecond ticks counted from 1970 and RFC 3339 text, the day
 * arithmetic between calendar dates and day numbers, and the two clocks. Fixed tables pin both
 * directions at the edges, then a sweep of days and a reading of the current time go out and back.
 * Text keeps milliseconds while ticks are finer, so a round trip through the formatter gives back
 * the tick count cut to a whole millisecond.
 */
#include "Foundation/MonotonicClock.h"
#include "Foundation/WireTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Korvane {
namespace {

TEST(WireTime, FormatsUtcWithTruncatedMilliseconds) {
  struct Case {
    std::int64_t ticks;
    const char* text;
  };
  // Fractions are cut towards the past, not towards zero: -1 tick is 23:59:59.999 of the day
  // before, and 9999 ticks, one short of a millisecond, still print .000. The year before 0000
  // prints as -0001, so year zero counts as a real year.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {9999, "1970-01-01T00:00:00.000Z"},
      {9999999, "1970-01-01T00:00:00.999Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-kTicksPerSecond * 86400, "1969-12-31T00:00:00.000Z"},
      {17040672000000000, "2024-01-01T00:00:00.000Z"},
      {9518256011234567, "2000-02-29T12:00:01.123Z"},
      {-621355968000000000, "0001-01-01T00:00:00.000Z"},
      {2534023007999999999, "9999-12-31T23:59:59.999Z"},
      {-621672192000000000, "0000-01-01T00:00:00.000Z"},
      {-621672192000000001, "-0001-12-31T23:59:59.999Z"},
      // The ends of the range: well defined, years beyond four digits.
      {INT64_MIN, "-27258-04-19T21:11:54.522Z"},
      {INT64_MAX, "31197-09-14T02:48:05.477Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339(c.ticks), c.text) << c.ticks;
}

TEST(WireTime, ParsesOnlyStrictTextWithAZone) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t ticks;
  };
  // The offset is subtracted to reach UTC: midnight at +14:00 is 14 * 3600 * 10,000,000 =
  // 504,000,000,000 ticks before midnight UTC. Up to seven fraction digits fit a tick exactly, and
  // an eighth is refused rather than rounded. Year 0000 is refused here although the formatter
  // writes it.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"1970-01-01T00:00:00.1234567Z", true, 1234567},
      {"1970-01-01T00:00:00.5Z", true, 5000000},
      {"1970-01-01T00:00:00.12345678Z", false, 0},
      {"1970-01-01T00:00:00.Z", false, 0},
      {"2024-01-01T01:00:00+01:00", true, 17040672000000000},
      {"2024-01-01T00:00:00Z", true, 17040672000000000},
      {"2023-12-31T23:00:00-01:00", true, 17040672000000000},
      {"2024-01-01T00:00:00-00:00", true, 17040672000000000},
      {"2024-01-01T00:00:00.000+14:00", true, 17040168000000000},
      {"1969-12-31T23:59:59.9999999Z", true, -1},
      {"1970-01-01T00:00:00z", false, 0},
      {"1970-01-01t00:00:00Z", false, 0},
      {"1970-01-01 00:00:00Z", false, 0},
      {"1970-01-01T00:00:00+15:00", false, 0},
      {"1970-01-01T00:00:00+01:60", false, 0},
      {"1970-01-01T00:00:00+0100", false, 0},
      {"1970-01-01T00:00:00+01:00Z", false, 0},
      {"1970-01-01T00:00:00Zx", false, 0},
      {"1970-01-01T00:00:00", false, 0},
      {"1970-01-01T00:00:00.000", false, 0},
      {"1900-02-29T00:00:00Z", false, 0},
      {"2000-02-29T00:00:00Z", true, 9517824000000000},
      {"2024-02-29T00:00:00Z", true, 17091648000000000},
      {"2023-02-29T00:00:00Z", false, 0},
      {"2024-04-31T00:00:00Z", false, 0},
      {"2024-12-31T23:59:60Z", false, 0},
      {"2024-12-31T24:00:00Z", false, 0},
      {"2024-12-31T23:60:00Z", false, 0},
      {"2024-00-10T00:00:00Z", false, 0},
      {"2024-13-10T00:00:00Z", false, 0},
      {"2024-01-00T00:00:00Z", false, 0},
      {"0000-01-01T00:00:00Z", false, 0},
      {"0001-01-01T00:00:00Z", true, -621355968000000000},
      {"2024-1-01T00:00:00Z0", false, 0},
      {"1970-01-01T00:00:0Z", false, 0},                        // 19 bytes
      {"1970-01-01T00:00:00.00000000000000000000Z", false, 0},  // 41 bytes
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a refused text that still wrote to the output would show.
    std::int64_t out = 42;
    EXPECT_EQ(ParseRfc3339Ticks(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.ticks : 42) << c.text;
  }
}

TEST(WireTime, CivilDatesRoundTripAcrossEras) {
  struct Case {
    std::int64_t days;
    std::int64_t year;
    unsigned month;
    unsigned day;
  };
  // Day -719469 is 29 February of year 0, which makes year 0 a leap year, and the next day is 1
  // March.
  const Case cases[] = {
      {0, 1970, 1, 1}, {-1, 1969, 12, 31}, {11016, 2000, 2, 29}, {-719468, 0, 3, 1}, {-719469, 0, 2, 29}, {2932896, 9999, 12, 31},
  };
  for (const Case& c : cases) {
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.year, c.year) << c.days;
    EXPECT_EQ(date.month, c.month) << c.days;
    EXPECT_EQ(date.day, c.day) << c.days;
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
  }
  // The step is a prime, so the samples drift through months and leap cycles instead of landing on
  // the same dates. The range runs from before year 0 to beyond year 9999.
  for (std::int64_t days = -800000; days < 3000000; days += 997) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
  }
}

TEST(WireTime, NowIsWholeMicrosecondsAndReadsBack) {
  const std::int64_t now = NowTicks();
  // Ten ticks make a microsecond.
  EXPECT_EQ(now % 10, 0);
  EXPECT_GT(now, 17040672000000000);  // after 2024
  std::int64_t parsed = 0;
  ASSERT_TRUE(ParseRfc3339Ticks(FormatRfc3339(now), parsed));
  // The text drops what lies below a millisecond, which is 10,000 ticks: a count ending in 1234560
  // comes back ending in 1230000.
  EXPECT_EQ(parsed, now - now % 10000);
  EXPECT_EQ(NowRfc3339().size(), 24u);
}

TEST(MonotonicClock, NeverGoesBack) {
  double last = MonotonicMs();
  for (int i = 0; i < 1000; ++i) {
    // Two readings may be equal when the clock has not advanced between them, so equality passes.
    const double next = MonotonicMs();
    ASSERT_GE(next, last);
    last = next;
  }
}

}  // namespace
}  // namespace Korvane
