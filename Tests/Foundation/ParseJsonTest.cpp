/*
 * Feeds texts to the JSON parser and checks either the tree it builds or the exact error with its
 * byte offset. ParseJson takes the text, the deepest nesting allowed and a flag that chooses
 * between refusing lone surrogate escapes and replacing them. Numbers get the closest look: the
 * spelling decides whether one is an integer, and doubles must equal what strtod gives. Since
 * strtod and printf follow the process locale, the test that switches to a decimal comma must
 * switch back before any other comparison runs.
 */
#include "Foundation/ParseJson.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace Korvane {
namespace {

// One text that must be refused, with the nesting limit to use. Offsets in the error count bytes
// from 0.
struct ErrorCase {
  std::string text;
  int maxDepth;
  std::string error;
};

// Which byte an offset names depends on the fault. A broken literal is reported at its first
// letter, so "tru" gives 0, while "falsey" reads a complete false and then fails at 5. A number
// fails where a digit was needed, so "1.e5" gives 2, and a leading zero is reported at the digit
// after it. A missing separator is reported at the token found instead, as in "[1 2]" at 3.
TEST(ParseJson, ReportsTheFirstFaultWithItsOffset) {
  const ErrorCase cases[] = {
      {"", 32, "unexpected end at offset 0"},
      {"  ", 32, "unexpected end at offset 2"},
      {"[", 32, "unexpected end at offset 1"},
      {"{", 32, "expected a key at offset 1"},
      {"{1:2}", 32, "expected a key at offset 1"},
      {"[]", 0, "nesting too deep at offset 0"},
      {"[[]]", 1, "nesting too deep at offset 1"},
      {"{\"a\":{}}", 1, "nesting too deep at offset 5"},
      {"[1,]", 32, "unexpected character at offset 3"},
      {"[1 2]", 32, "expected , or ] at offset 3"},
      {"[1", 32, "unterminated array at offset 2"},
      {"1 2", 32, "trailing characters at offset 2"},
      {"{\"a\" 1}", 32, "expected : at offset 5"},
      {"{\"a\":1", 32, "unterminated object at offset 6"},
      {"{\"a\":1 \"b\":2}", 32, "expected , or } at offset 7"},
      {"{\"a\":}", 32, "unexpected character at offset 5"},
      {"01", 32, "leading zero at offset 1"},
      {"-01", 32, "leading zero at offset 2"},
      {"1.", 32, "bad fraction at offset 2"},
      {"1.e5", 32, "bad fraction at offset 2"},
      {"1e", 32, "bad exponent at offset 2"},
      {"1e+", 32, "bad exponent at offset 3"},
      {"1Ex", 32, "bad exponent at offset 2"},
      {"-", 32, "bad number at offset 1"},
      {"-x", 32, "bad number at offset 1"},
      {"+1", 32, "unexpected character at offset 0"},
      {".5", 32, "unexpected character at offset 0"},
      {"tru", 32, "invalid literal at offset 0"},
      {"True", 32, "unexpected character at offset 0"},
      {"[nul]", 32, "invalid literal at offset 1"},
      {"falsey", 32, "trailing characters at offset 5"},
      {"\xEF\xBB\xBF{}", 32, "unexpected character at offset 0"},
      {"\f1", 32, "unexpected character at offset 0"},
      {"\"abc", 32, "unterminated string at offset 4"},
      {"\"a\x01\"", 32, "control character in string at offset 2"},
      {"\"a\tb\"", 32, "control character in string at offset 2"},
      {"\"\\x\"", 32, "bad escape at offset 3"},
      {"\"\\", 32, "bad escape at offset 2"},
      {"\"\\u12\"", 32, "short \\u escape at offset 3"},
      {"\"\\u12", 32, "short \\u escape at offset 3"},
      {"\"\\u12g4\"", 32, "bad \\u escape at offset 3"},
      {"\"\\uD800\"", 32, "lone high surrogate at offset 7"},
      {"\"\\uD800", 32, "lone high surrogate at offset 7"},
      {"\"\\uD800\\u0041\"", 32, "bad low surrogate at offset 13"},
      {"\"\\uD800\\u00\"", 32, "short \\u escape at offset 9"},
      {"\"\\uDC00\"", 32, "lone low surrogate at offset 7"},
      {"\"\xC0\x80\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xE2\x82\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xE2", 32, "truncated UTF-8 at offset 1"},
      {"\"\xF0\x9F\x98\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\x80\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xF8\x88\x80\x80\x80\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xED\xA0\x80\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xF4\x90\x80\x80\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xE0\x9F\xBF\"", 32, "invalid UTF-8 at offset 1"},
      {"\"\xF0\x8F\xBF\xBF\"", 32, "invalid UTF-8 at offset 1"},
  };
  for (const ErrorCase& c : cases) {
    const JsonParseResult result = ParseJson(c.text, c.maxDepth, false);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
  }
}

// The limit counts containers open at once, empty ones included. A bare number needs 0, "[[]]"
// needs 2, and "[1,{}]" fails at 1 because the object is a second level.
TEST(ParseJson, DepthLimitAdmitsExactlyTheCallersNesting) {
  EXPECT_TRUE(ParseJson("7", 0, false).ok);
  EXPECT_TRUE(ParseJson("[1,{}]", 1, false).ok == false);
  EXPECT_TRUE(ParseJson("[[]]", 2, false).ok);
  EXPECT_TRUE(ParseJson("{\"a\":[1]}", 2, false).ok);

  // A hostile depth fails at the first bracket beyond the limit, without deep recursion.
  const std::string deep(200000, '[');
  // The brackets at offsets 0 to 63 use up the 64 levels, so the one at offset 64 is refused and
  // the rest is not read.
  const JsonParseResult result = ParseJson(deep, 64, false);
  EXPECT_EQ(result.error, "nesting too deep at offset 64");
}

TEST(ParseJson, ReadsEveryKindWithWhitespaceAndOrder) {
  const JsonParseResult result =
      ParseJson(" \t\r\n{\"a\" : [true, false, null, -1.5e2, \"x\"], \"b\":{}, \"a\":\"second\"}\n", 32, false);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.error.empty());
  const JsonValue& v = result.value;
  ASSERT_EQ(v.Type(), JsonType::Object);
  ASSERT_EQ(v.Members().size(), 3u);  // the duplicate "a" is kept
  EXPECT_EQ(v.Members()[0].Key(), "a");
  EXPECT_EQ(v.Members()[2].Key(), "a");
  EXPECT_EQ(v.Members()[2].Value().Text(), "second");
  const JsonValue& items = v.Members()[0].Value();
  ASSERT_EQ(items.Items().size(), 5u);
  EXPECT_EQ(items.Items()[0].Type(), JsonType::Bool);
  EXPECT_TRUE(items.Items()[0].AsBool());
  EXPECT_FALSE(items.Items()[1].AsBool());
  EXPECT_EQ(items.Items()[2].Type(), JsonType::Null);
  EXPECT_EQ(items.Items()[3].AsNumber(), -150.0);
  // The value is whole, but it was written with a fraction and an exponent, so it is not an
  // integer.
  EXPECT_FALSE(items.Items()[3].IsInteger());
  EXPECT_EQ(items.Items()[4].Text(), "x");
  // Of the two "a" members Find gives the first, the array, and not the later string.
  EXPECT_EQ(v.Find("a")->Type(), JsonType::Array);
}

TEST(ParseJson, DecidesExactIntegersFromTheText) {
  struct Case {
    const char* text;
    bool isInteger;
    std::int64_t integer;
    double number;
  };
  // Eighteen nines are still an integer, while 1 followed by eighteen zeros becomes a double
  // although it would fit in 64 bits. A fraction or exponent rules out an integer even for whole
  // values such as 1.0 and 1e2. Numbers out of range are no error: 1e400 reads as infinity and
  // 1e-400 as zero.
  const Case cases[] = {
      {"999999999999999999", true, 999999999999999999, 999999999999999999.0},
      {"-99999999999999999", true, -99999999999999999, -99999999999999999.0},
      {"1000000000000000000", false, 0, 1e18},
      {"-1000000000000000000", false, 0, -1e18},
      {"1.0", false, 0, 1.0},
      {"1e2", false, 0, 100.0},
      {"-0", true, 0, 0.0},
      {"0", true, 0, 0.0},
      {"1e400", false, 0, HUGE_VAL},
      {"-1e400", false, 0, -HUGE_VAL},
      {"1e-400", false, 0, 0.0},
      {"0.1", false, 0, 0.1},
  };
  for (const Case& c : cases) {
    const JsonParseResult result = ParseJson(c.text, 0, false);
    ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
    EXPECT_EQ(result.value.Type(), JsonType::Number) << c.text;
    EXPECT_EQ(result.value.IsInteger(), c.isInteger) << c.text;
    if (c.isInteger) {
      EXPECT_EQ(result.value.AsInt64(), c.integer) << c.text;
    }
    // Positive and negative zero compare equal, so the "-0" row says nothing about the sign.
    EXPECT_EQ(result.value.AsNumber(), c.number) << c.text;
  }
}

TEST(ParseJson, ReadsDoublesAsTheNearestValue) {
  // Short decimals take a shortcut, long ones the full conversion; both must round exactly
  // as the C library does.
  std::mt19937_64 random(99);
  // Seven formats against two kinds of value: as 7 is odd, each format meets both the random bit
  // patterns and the short decimals.
  const char* formats[] = {"%.17g", "%.15g", "%.6f", "%.2f", "%.3e", "%.12e", "%.1f"};
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    if (i % 2 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof(value));
      if (!std::isfinite(value)) continue;
    } else {
      // Gives thousandths from -1000000 to 1000000. The remainder is made signed before the
      // subtraction, because an unsigned one would wrap round for small values.
      value = static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) / 1000.0;
    }
    // The longest text is a 309-digit number under %.6f, about 317 characters with sign, point and
    // decimals.
    char text[512];
    std::snprintf(text, sizeof(text), formats[i % 7], value);
    std::string json = text;
    // A text such as "5" from %.17g would be read as an integer and fail the last check below.
    if (json.find_first_of(".e") == std::string::npos) continue;  // an integer text
    const JsonParseResult result = ParseJson(json, 0, false);
    ASSERT_TRUE(result.ok) << json << ": " << result.error;
    ASSERT_EQ(result.value.AsNumber(), std::strtod(text, nullptr)) << json;
    ASSERT_FALSE(result.value.IsInteger()) << json;
  }
}

TEST(ParseJson, DecodesEscapesAndSurrogatePairs) {
  const JsonParseResult result = ParseJson(R"("\"\\\/\b\f\n\r\t\u00e9\u20AC\uD83D\uDE00\u0000!")", 0, false);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value.Text(), std::string("\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") + std::string(1, '\0') + "!");

  // Raw UTF-8 and 0x7F pass unchanged.
  const std::string raw = "\"\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"";
  const JsonParseResult rawResult = ParseJson(raw, 0, false);
  ASSERT_TRUE(rawResult.ok) << rawResult.error;
  EXPECT_EQ(rawResult.value.Text(), raw.substr(1, raw.size() - 2));
}

TEST(ParseJson, ReplacesLoneSurrogatesWhenAsked) {
  struct Case {
    const char* text;
    std::string value;  // empty with an error below
    const char* error;
  };
  const Case cases[] = {
      {R"("\uD800")", "\xEF\xBF\xBD", ""},
      {R"("\uDC00x")", "\xEF\xBF\xBDx", ""},
      {R"("\uD800\u0041")", "\xEF\xBF\xBD" "A", ""},
      {R"("\uD800\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80", ""},
      {R"("\uD800\n")", "\xEF\xBF\xBD\n", ""},
      {R"("\uD800\u00")", "", "short \\u escape at offset 9"},
      {R"("\uD800\q")", "", "bad escape at offset 9"},
  };
  for (const Case& c : cases) {
    const JsonParseResult result = ParseJson(c.text, 0, true);
    // An empty error text marks a row that must succeed.
    if (*c.error == '\0') {
      ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
      EXPECT_EQ(result.value.Text(), c.value) << c.text;
    } else {
      EXPECT_EQ(result.error, c.error) << c.text;
    }
  }
}

TEST(ParseJson, ReadsNumbersWhateverTheProcessLocale) {
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const JsonParseResult result = ParseJson("[2.5,1e-3,0.1]", 1, false);
  // Shows that the locale is in effect: strtod stops at the point and reads 2.
  const double viaCLibrary = std::strtod("2.5", nullptr);  // the locale is in effect: reads 2
  // The locale is restored before the checks, since a failing ASSERT returns from the test at once
  // and would leave the comma in place for later ones.
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(viaCLibrary, 2.0);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value.Items()[0].AsNumber(), 2.5);
  EXPECT_EQ(result.value.Items()[1].AsNumber(), 1e-3);
  EXPECT_EQ(result.value.Items()[2].AsNumber(), 0.1);
}

}  // namespace
}  // namespace Korvane
