#include "Foundation/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kEmoji = "\xF0\x9F\x98\x80";

TEST(Utf16, CountsUnitsPerCharacter) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\xA9"), 1u);
  EXPECT_EQ(Utf16Length(kEuro), 1u);
  EXPECT_EQ(Utf16Length(kEmoji), 2u);
  EXPECT_EQ(Utf16Length("a" + kEuro + kEmoji + "b"), 5u);
}

TEST(Utf16, MalformedTextNeverWalksPastItsEnd) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"\xF0", 2},                 // a cut-off four-byte lead
      {"a\xE2", 2},                // a cut-off three-byte lead
      {"\xC3", 1},
      {"\x80\x80\x80", 2},         // a stray continuation counts as four bytes, clamped
      {"\x80\x80\x80\x80z", 3},
      {"\xFF", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16Length(c.text), c.units);
    // the cut never reaches beyond the text either
    EXPECT_EQ(TruncateUtf16(c.text, 0, ""), "");
    EXPECT_EQ(TruncateUtf16(c.text, c.units, "!"), c.text);
  }
  EXPECT_EQ(TruncateUtf16("\x80\x80\x80\x80zz", 3, ""), "\x80\x80\x80\x80z");
}

TEST(Utf16, TruncatesAtWholeCharactersLeavingRoomForTheSuffix) {
  const std::string text120(120, 'x');
  EXPECT_EQ(TruncateUtf16(text120, 120, kEllipsis), text120);  // exactly the budget: unchanged, no suffix
  EXPECT_EQ(TruncateUtf16(text120 + "y", 120, kEllipsis), std::string(119, 'x') + kEllipsis);
  EXPECT_EQ(Shorten120(text120 + "y"), std::string(119, 'x') + kEllipsis);
  EXPECT_EQ(Shorten120(text120), text120);

  // A four-byte character that would straddle the cut is dropped whole.
  EXPECT_EQ(TruncateUtf16("ab" + kEmoji + "cd", 4, kEllipsis), "ab" + kEllipsis);
  EXPECT_EQ(TruncateUtf16("ab" + kEmoji + "cd", 5, kEllipsis), "ab" + kEmoji + kEllipsis);
  // Never a split three-byte character.
  EXPECT_EQ(TruncateUtf16(kEuro + kEuro + kEuro, 2, kEllipsis), kEuro + kEllipsis);

  // A suffix as long as the budget or longer yields the suffix alone.
  EXPECT_EQ(TruncateUtf16("abcdef", 5, "[truncated]"), "[truncated]");
  EXPECT_EQ(TruncateUtf16("abcdef", 3, "..."), "...");
  EXPECT_EQ(TruncateUtf16("abcdefghijklmnop", 14, kEllipsis + "[truncated]"), "ab" + kEllipsis + "[truncated]");
}

}  // namespace
}  // namespace Korvane
