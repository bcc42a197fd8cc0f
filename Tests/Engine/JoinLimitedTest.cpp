/*
 * Checks that joining stops at the limit and appends the ellipsis as one more separated item, even
 * at limit zero.
 */
#include "Engine/JoinLimited.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

TEST(JoinLimitedTest, AtMostMaxTextsThenAnEllipsis) {
  EXPECT_EQ(JoinLimited({}, 3, ", "), "");
  EXPECT_EQ(JoinLimited({"a", "b"}, 2, ", "), "a, b");
  EXPECT_EQ(JoinLimited({"a", "b", "c"}, 2, ", "), "a, b, ...");
  EXPECT_EQ(JoinLimited({"a", "b"}, 0, "; "), "; ...");
}

}  // namespace
}  // namespace Korvane::CadV2
