/*
 * Checks the JSON text written for values, strings and doubles, character for character. Most
 * cases go through ToString; the writers that append to a caller's buffer are also called
 * directly, with text already in it that must survive. Doubles are measured against printf with 17
 * significant digits and must not change under a locale with a decimal comma. That locale affects
 * the whole process, so the test that enters it has to leave it again before others run.
 */
#include "Foundation/JsonValue.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace Korvane {
namespace {

TEST(JsonWrite, WritesScalarsAndEmptyContainers) {
  struct Case {
    JsonValue value;
    const char* text;
  };
  // Doubles follow the rules of %.17g: exponents from -4 to 16 are written out, so 1e16 and 0.0001
  // stay plain while 1e17 and 1e-5 take an exponent. Seventeen digits also explain
  // 0.10000000000000001. NaN and the infinities have no JSON form and become null.
  const Case cases[] = {
      {JsonValue(), "null"},
      {JsonValue::MakeBool(true), "true"},
      {JsonValue::MakeArray(), "[]"},
      {JsonValue::MakeObject(), "{}"},
      {JsonValue::MakeInt(-5), "-5"},
      {JsonValue::MakeInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {JsonValue::MakeNumber(2.0), "2"},
      {JsonValue::MakeNumber(2.5), "2.5"},
      {JsonValue::MakeNumber(0.1), "0.10000000000000001"},
      {JsonValue::MakeNumber(1e16), "10000000000000000"},
      {JsonValue::MakeNumber(1e17), "1e+17"},
      {JsonValue::MakeNumber(1e-5), "1.0000000000000001e-05"},
      {JsonValue::MakeNumber(0.0001), "0.0001"},
      {JsonValue::MakeNumber(-1180591620717411303424.0), "-1.1805916207174113e+21"}, {JsonValue::MakeNumber(0.00000095367431640625), "9.5367431640625e-07"},
      {JsonValue::MakeNumber(std::nan("")), "null"},
      {JsonValue::MakeNumber(std::numeric_limits<double>::infinity()), "null"},
      {JsonValue::MakeNumber(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ToString(), c.text);
}

TEST(JsonWrite, WritesReadNumbersBackAsTheyWere) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "-0.0" is read as a double and keeps its sign, but "-0" is read as an integer, which has no
  // negative zero. "1e400" overflows to infinity on reading and is therefore written as null.
  const Case cases[] = {
      {"-0.0", "-0"}, {"-0", "0"}, {"999999999999999999", "999999999999999999"}, {"1.0", "1"}, {"1E2", "100"}, {"1e400", "null"},
  };
  for (const Case& c : cases) {
    const JsonParseResult parsed = ParseJson(c.in, 0, false);
    ASSERT_TRUE(parsed.ok) << c.in;
    EXPECT_EQ(parsed.value.ToString(), c.out) << c.in;
  }
}

TEST(JsonWrite, DoublesMatchPrintfInTheCLocale) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    // Random bit patterns reach the whole exponent range, including subnormals. Those that are NaN
    // or infinite are passed over, because printf spells them as words. The fixed seed makes a
    // failure repeatable.
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof(value));
    if (!std::isfinite(value)) continue;
    char expected[40];
    std::snprintf(expected, sizeof(expected), "%.17g", value);
    std::string written;
    WriteJsonDouble(value, written);
    ASSERT_EQ(written, expected);
  }
}

TEST(JsonWrite, DoublesIgnoreTheProcessLocale) {
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string text = JsonValue::MakeNumber(2.5).ToString() + " " + JsonValue::MakeNumber(1e-7).ToString();
  char viaCLibrary[40];
  // Proves that the comma locale really is in effect; without this the test could pass while
  // checking nothing.
  std::snprintf(viaCLibrary, sizeof(viaCLibrary), "%.17g", 2.5);  // the locale is in effect: 2,5
  Testing::LeaveDecimalCommaLocale();
  EXPECT_STREQ(viaCLibrary, "2,5");
  EXPECT_EQ(text, "2.5 9.9999999999999995e-08");
}

TEST(JsonWrite, EscapesOnlyQuotesBackslashesAndControlBytes) {
  // The NUL is added separately because construction from a C string would stop at it.
  const std::string text = std::string("\t\"\x01\\/\x7F\xE2\x82\xAC\b\f\n\r\x1F") + std::string(1, '\0');
  // The raw literal is interrupted for the bytes from 0x7F on, since inside it \x7F would be four
  // characters. Those bytes and the slash pass through unescaped.
  const std::string expected = R"("\t\"\u0001\\/)" "\x7F\xE2\x82\xAC" R"(\b\f\n\r\u001f\u0000")";
  EXPECT_EQ(JsonQuote(text), expected);
  std::string out = "x";
  WriteJsonString(text, out);
  EXPECT_EQ(out, "x" + expected);
  EXPECT_EQ(JsonValue::MakeString(text).ToString(), expected);
}

TEST(JsonWrite, ContentFormsKeepTheEscapesWithoutQuotes) {
  std::string bytes = "x";
  WriteJsonStringContent("a\"\x1F\xC3\xA9", bytes);
  EXPECT_EQ(bytes, "xa\\\"\\u001f\xC3\xA9");
  std::string upper;
  WriteJsonStringContent("\x1F\n\x0B", upper, JsonHexDigits::Upper);
  EXPECT_EQ(upper, "\\u001F\\n\\u000B");

  // UTF-16 units under the same rules; a lone surrogate and units above 0xFF are copied.
  std::u16string units = u"<";
  WriteJsonStringContent(std::u16string(u"\"\\\t\x1F\u00e9\u20ac") + char16_t(0xD800), units);
  EXPECT_EQ(units, std::u16string(u"<\\\"\\\\\\t\\u001f\u00e9\u20ac") + char16_t(0xD800));
}

TEST(JsonWrite, KeepsMemberOrderAndDuplicates) {
  JsonValue v = JsonValue::MakeObject();
  v.Set("b", JsonValue::MakeInt(1)).Set("a", JsonValue::MakeArray());
  v.AddMember("b", JsonValue::MakeString("again"));
  // FindMutable points at the stored value itself, so these pushes change the array inside v.
  v.FindMutable("a")->Push(JsonValue());
  v.FindMutable("a")->Push(JsonValue::MakeBool(false));
  EXPECT_EQ(v.ToString(), R"({"b":1,"a":[null,false],"b":"again"})");
  std::string out = "[";
  v.WriteTo(out);
  EXPECT_EQ(out, R"([{"b":1,"a":[null,false],"b":"again"})");
}

}  // namespace
}  // namespace Korvane
