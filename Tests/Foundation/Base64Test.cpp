/*
 * Checks the encoders and decoders of two Base64 forms against tables of fixed texts, then by
 * round trips. The padded decoder appends to the caller's vector, while the URL decoder replaces
 * what the vector held, and several checks rest on that difference.
 */
#include "Foundation/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, EncodesWithPaddingAndUrlFormWithout) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* url;
  };
  // FB FF BF splits into the six-bit groups 62, 63, 62, 63, the two values on which the alphabets
  // differ. The row after it passes its length, 3, because a plain literal would end at its
  // leading zero byte.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\x00\x10\x83", 3), "ABCD", "ABCD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.standard);
    EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size()), c.standard);
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.url);
    // Both decodes share this vector, so the padded one must run first, while it is empty; the URL
    // decode then replaces its result.
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(Base64Decode(c.standard, out)) << c.standard;
    EXPECT_EQ(Text(out), c.bytes);
    EXPECT_TRUE(Base64UrlDecode(c.url, out)) << c.url;
    EXPECT_EQ(Text(out), c.bytes);
  }
}

TEST(Base64, DecodeIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"Zm9", false, ""},
      {"Zm9vY", false, ""},
      {"=m9v", false, ""},
      {"Z=9v", false, ""},
      {"Zm=v", false, ""},
      {"Zg==", true, "f"},
      {"Zh==", true, "f"},  // the low bits before the padding are not examined
      {"Zg==Zg==", false, ""},
      {"Zm9v YmFy", false, ""},
      {"Zm9v\nYmFy", false, ""},
      {"Zm9-", false, ""},
      {"Zm9_", false, ""},
      {"Zm9v====", false, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(Text(out), c.bytes) << c.text;
    }
  }
  std::vector<std::uint8_t> appended = {'x'};
  EXPECT_TRUE(Base64Decode("Zm8=", appended));
  EXPECT_EQ(Text(appended), "xfo");
}

TEST(Base64, UrlDecodeAcceptsOnlyTheCanonicalUnpaddedForm) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  // One character over a group of four carries six bits, too few for a byte. "QQ" is 010000
  // 010000: eight bits give 'A' and the last four are zero, while "QR" leaves 0001.
  const Case cases[] = {
      {"", true, ""},
      {"Q", false, ""},
      {"QUJDR", false, ""},
      {"QUJDRUZHS", false, ""},
      {"QQ", true, "A"},
      {"QR", false, ""},   // leftover bits not zero
      {"QUI", true, "AB"},
      {"QUJ", false, ""},  // leftover bits not zero
      {"QQ==", false, ""},
      {"Zg=", false, ""},
      {"Zm9v YmFy", false, ""},
      {"Zm+v", false, ""},
      {"Zm/v", false, ""},
      {"Zm9v\n", false, ""},
      {"-_-_", true, "\xFB\xFF\xBF"},
  };
  for (const Case& c : cases) {
    // Stale content shows that success replaces the vector and refusal clears it.
    std::vector<std::uint8_t> out = {'s', 't', 'a', 'l', 'e'};
    EXPECT_EQ(Base64UrlDecode(c.text, out), c.ok) << c.text;
    EXPECT_EQ(Text(out), c.bytes) << c.text;  // refusals leave the vector empty
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  // 7 is odd, so i * 7 runs through all 256 byte values in each 256 steps. Cutting 0 to 9 bytes
  // off the 769 meets each remainder modulo 3, and so each padding length.
  for (int i = 0; i < 256 * 3 + 1; ++i) bytes.push_back(static_cast<char>(i * 7));
  for (std::size_t n = 0; n < 10; ++n) {
    const std::string part = bytes.substr(0, bytes.size() - n);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(Base64Decode(Base64Encode(part), out));
    EXPECT_EQ(Text(out), part);
    ASSERT_TRUE(Base64UrlDecode(Base64UrlEncode(part), out));
    EXPECT_EQ(Text(out), part);
  }
}

}  // namespace
}  // namespace Korvane
