/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, with length counted in UTF-16
 * units and malformed input replaced by U+FFFD instead of refused.
 */
#include "Platform/GS/UniString.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(UniString, HoldsUtf16AndConvertsBothWays) {
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const GS::UniString text(utf8.c_str());
  EXPECT_EQ(text.ToUtf16(), u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(text.GetLength(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(text.ToUtf8(), utf8);
  EXPECT_EQ(GS::UniString(u"x") + GS::UniString("y"), GS::UniString("xy"));
  EXPECT_TRUE(GS::UniString().IsEmpty());
  EXPECT_TRUE(GS::UniString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(UniString, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Each byte that fits no valid sequence gives its own U+FFFD, so E2 82 before "x" yields two and
  // the "x" survives.
  const Case cases[] = {
      {"\xC3", u"\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\xFF" "b", u"a\uFFFDb"},
  };
  for (const Case& c : cases) EXPECT_EQ(GS::Utf8ToUtf16(c.utf8), c.utf16);
  // The literal is split because "a" would otherwise count as a hex digit.
  EXPECT_EQ(GS::Utf16ToUtf8(u"\xD800" u"a"), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(GS::Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace Korvane
