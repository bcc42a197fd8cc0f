/*
 * Checks that random bytes come out as lower-case hex, two digits for each byte requested, and
 * that zero bytes give an empty string.
 */
#include "Foundation/RandomHex.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(RandomHex, GivesTwoLowerCaseHexDigitsPerByte) {
  EXPECT_EQ(RandomHex(0), "");
  EXPECT_EQ(RandomHex(4).size(), 8u);
  const std::string id = RandomHex(16);
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_NE(RandomHex(16), id);  // 128 random bits do not repeat
}

}  // namespace
}  // namespace Korvane
