/*
 * Pins the arithmetic of the limits an export runs under: a deadline, a maximum size, a paced
 * cancel poll, the upload timeout and the size estimate. Times are passed in as plain numbers, so
 * nothing here waits or reads a clock. A Bounds object is built from a start time, a budget in
 * milliseconds, a byte limit and a poll interval.
 */
#include "Export/ExportModelBounds.h"

#include <gtest/gtest.h>

#include <limits>

namespace Korvane::CadV2::ExportModel {
namespace {

TEST(ExportModelBounds, SizeIsTestedBeforeTime) {
  const Bounds bounds(1000.0, 30000, 500, 100.0);
  EXPECT_EQ(bounds.deadlineMs, 31000.0);
  EXPECT_EQ(bounds.Check(2000.0, 500), kGoOn);
  EXPECT_EQ(bounds.Check(31000.0, 500), kGoOn);  // the deadline itself is not past
  EXPECT_EQ(bounds.Check(31000.5, 500), kPastDeadline);
  EXPECT_EQ(bounds.Check(2000.0, 501), kOverMaxBytes);
  EXPECT_EQ(bounds.Check(99999.0, 501), kOverMaxBytes);
}

TEST(ExportModelBounds, AsksTheCancelCallbackAtMostOncePerInterval) {
  Bounds bounds(0.0, 30000, 1000, 100.0);
  int asks = 0;
  auto cancel = [&] {
    ++asks;
    return false;
  };
  // The interval runs from the start time and then from the last question: 50 is too early, 100 is
  // due, and 199 is only 99 after that.
  EXPECT_EQ(bounds.CheckWithCancel(50.0, 0, cancel), kGoOn);
  EXPECT_EQ(asks, 0);
  EXPECT_EQ(bounds.CheckWithCancel(100.0, 0, cancel), kGoOn);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(bounds.CheckWithCancel(199.0, 0, cancel), kGoOn);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(bounds.CheckWithCancel(200.0, 0, [] { return true; }), kCancelled);
  // A stop of the bounds wins without asking.
  EXPECT_EQ(bounds.CheckWithCancel(400.0, 2000, cancel), kOverMaxBytes);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(bounds.CheckWithCancel(500.0, 0, nullptr), kGoOn);
}

TEST(ExportModelBounds, UploadTimeoutAddsTwoMinutesToWhatIsLeft) {
  const Bounds bounds(0.0, 10000, 1, 100.0);
  EXPECT_EQ(bounds.RemainingMs(2500.5), 7499.5);
  // 7499.5 left plus 120000 is 127499.5, cut down to whole milliseconds.
  EXPECT_EQ(bounds.UploadTimeoutMs(2500.5), 127499);
  EXPECT_EQ(bounds.RemainingMs(20000.0), 0.0);
  EXPECT_EQ(bounds.UploadTimeoutMs(20000.0), 120000);
  // The largest budget plus two minutes would overflow 32 bits, so the result stays at the
  // maximum.
  const Bounds huge(0.0, std::numeric_limits<std::int32_t>::max(), 1, 100.0);
  EXPECT_EQ(huge.UploadTimeoutMs(0.0), std::numeric_limits<std::int32_t>::max());
}

TEST(ExportModelBounds, EstimateSaturates) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // 100 bytes plus 3 times 36. The largest 64-bit value leaves 15 when divided by 36, which is why
  // 15 still fits below and 16 does not.
  EXPECT_EQ(EstimateBytes(100, 3), 208u);
  EXPECT_EQ(EstimateBytes(0, kMax / 36), kMax / 36 * 36);
  EXPECT_EQ(EstimateBytes(15, kMax / 36), kMax);  // fits exactly
  EXPECT_EQ(EstimateBytes(16, kMax / 36), kMax);  // would wrap
  EXPECT_EQ(EstimateBytes(kMax, 1), kMax);
  EXPECT_EQ(EstimateBytes(kMax, 0), kMax);
}

}  // namespace
}  // namespace Korvane::CadV2::ExportModel
