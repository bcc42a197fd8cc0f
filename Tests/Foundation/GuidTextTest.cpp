/*
 * Checks that GUID text is read with or without one pair of braces and in either case, and that it
 * is written back in a single form, upper case without braces. Parsing reports refusal through its
 * result, whereas the canonical form reports it as an empty string.
 */
#include "Foundation/GuidText.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(GuidText, ParsesBareAndBracedTextOfEitherCase) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"0123abcd-4567-89ef-ABCD-0123456789AB", true},
      {"{0123abcd-4567-89ef-abcd-0123456789ab}", true},
      {"{0123ABCD-4567-89EF-ABCD-0123456789AB}", true},
      {"0123abcd-4567-89ef-abcd0-123456789ab", false},   // '-' missing at 23
      {"0123abcd-4567-89ef-abcd-0123456789ag", false},   // 'g'
      {"0123abcd-4567-89ef-abcd-0123456789a", false},
      {"{0123abcd-4567-89ef-abcd-0123456789ab", false},
      {"(0123abcd-4567-89ef-abcd-0123456789ab)", false},
      {"{{0123abcd-4567-89ef-abcd-0123456789a}}", false},
      {"0123abcd45674567-89ef-abcd-0123456789ab", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // A new GUID is null, so a row that fails only at its last digit, such as the one with 'g',
    // also shows that the digits read before it are not stored.
    GS::Guid guid;
    EXPECT_EQ(ParseGuidText(c.text, guid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(GuidToText(guid), "0123ABCD-4567-89EF-ABCD-0123456789AB");
    } else {
      EXPECT_TRUE(guid.IsNull()) << c.text;  // refusal leaves the GUID as it was
    }
  }
}

TEST(GuidText, GeneratedGuidsRoundTripInUpperCase) {
  const GS::Guid guid = GS::Guid::Generate();
  const std::string text = GuidToText(guid);
  // 32 hexadecimal digits and four hyphens make 36 characters.
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text.find_first_of("abcdef{}"), std::string::npos) << text;
  GS::Guid back;
  ASSERT_TRUE(ParseGuidText(text, back));
  EXPECT_EQ(back, guid);
  EXPECT_NE(GS::Guid::Generate(), guid);
  EXPECT_EQ(GuidToText(GS::Guid()), "00000000-0000-0000-0000-000000000000");
}

TEST(GuidText, CanonicalFormIsUpperCaseWithoutBracesOrEmpty) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Malformed text and empty text both give "", so a caller can't tell them apart by the result.
  // The row with a leading space shows that blanks are not trimmed.
  const Case cases[] = {
      {"{0123abcd-4567-89ef-abcd-0123456789ab}", "0123ABCD-4567-89EF-ABCD-0123456789AB"},
      {"0123abcd-4567-89ef-abcd-0123456789ab", "0123ABCD-4567-89EF-ABCD-0123456789AB"},
      {"0123abcd-4567-89ef-abcd-0123456789ag", ""},
      {"{0123abcd-4567-89ef-abcd-0123456789ab", ""},
      {" 0123abcd-4567-89ef-abcd-0123456789ab", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalGuid(c.text), c.canonical) << c.text;
}

}  // namespace
}  // namespace Korvane
