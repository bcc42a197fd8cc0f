/*
 * Pins the rules by which secrets and the user's home folder are taken out of log text. Tables of
 * input and expected output try the steps one at a time, with near misses that must pass
 * unchanged, and RedactLogText then runs over a line that has something for each of them. Plain
 * strings go in and out, so no host is needed.
 */
#include "Shell/Redaction.h"

#include <gtest/gtest.h>

using namespace Korvane;

namespace {

struct Case {
  const char* input;
  const char* expected;
};

// The parameter's name decides, in any letter case, and it needs an equals sign: sig=1 is a
// secret, signal=1 and a bare token are not. One hit removes the whole query up to a blank or
// quote, so page=2 goes along with token=abc. A fragment after # is treated alike.
TEST(RedactQuerySecrets, ReplacesTheQueryOfAWordWithASecretParameter) {
  const Case cases[] = {
      {"GET https://x.io/a?page=2&token=abc&z=1 done", "GET https://x.io/a?[query redacted] done"},
      {"see https://x.io/a?keyboard=us", "see https://x.io/a?keyboard=us"},
      {"u=https://x.io/?Key=1", "u=https://x.io/?[query redacted]"},
      {"u=https://x.io/?KEY=1", "u=https://x.io/?[query redacted]"},
      {"u=https://x.io/?=secret&x", "u=https://x.io/?=secret&x"},
      {"u=https://x.io/?token", "u=https://x.io/?token"},
      {"cb https://x.io/cb#access_token=abc&state=1", "cb https://x.io/cb#[query redacted]"},
      {"s3 \"https://b.s3/o?X-Amz-Signature=ff\" ok", "s3 \"https://b.s3/o?[query redacted]\" ok"},
      {"g https://g.io/o?x-goog-credential=1", "g https://g.io/o?[query redacted]"},
      {"a?code=1;b=2 tail", "a?[query redacted] tail"},
      {"p?user_password=hunter2", "p?[query redacted]"},
      {"p?sig=1", "p?[query redacted]"},
      {"p?signal=1", "p?signal=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactQuerySecrets(c.input), c.expected) << c.input;
  }
}

// The word must stand alone, so xbearer does not count, and a comma where the token should begin
// leaves the text unchanged.
TEST(RedactBearerTokens, ReplacesTheTokenAndKeepsTheWordAndBlanks) {
  const Case cases[] = {
      {"Authorization: Bearer abc.def-123", "Authorization: Bearer [redacted]"},
      {"authorization: bearer \t tok;rest", "authorization: bearer \t [redacted];rest"},
      {"xbearer abc", "xbearer abc"},
      {"Bearer , abc", "Bearer , abc"},
      {"Bearer", "Bearer"},
      {"Bearer ", "Bearer "},
      {"(Bearer tok)", "(Bearer [redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactBearerTokens(c.input), c.expected) << c.input;
  }
}

// Shape decides, not content: three non-empty parts joined by dots, with a long enough one at the
// front. Ten characters pass, nine do not. Where short parts come first, as in a.b.eyJ, the whole
// dotted run is still replaced.
TEST(RedactJwts, ReplacesJwtShapedRunsOnly) {
  const Case cases[] = {
      {"t=eyJhbGciOi.eyJzdWIi.sig end", "t=[jwt redacted] end"},
      {"eyJhbGciO.x.y", "eyJhbGciO.x.y"},  // first part only 9 bytes
      {"eyJhbGciOiJ..sig", "eyJhbGciOiJ..sig"},
      {"version 1.3.5", "version 1.3.5"},
      {"abcdefghijklmnop.abcdefghijklmnop.abcdefghijklmnop", "[jwt redacted]"},
      {"a.b.eyJhbGciOiJIUzI1.c.d", "[jwt redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactJwts(c.input), c.expected) << c.input;
  }
}

TEST(RedactHomeFolder, ReplacesTheFolderAtNameBoundariesInAnySpelling) {
  const std::string home = "C:\\Users\\Ann";
  const Case cases[] = {
      {"C:\\Users\\Ann\\Documents\\x.pln", "%USERPROFILE%\\Documents\\x.pln"},
      {"c:/users/ANN/Documents", "%USERPROFILE%/Documents"},
      {"C:\\Users\\Anna\\x", "C:\\Users\\Anna\\x"},
      {"C:\\Users\\Ann-2", "C:\\Users\\Ann-2"},
      {"in C:\\Users\\Ann.", "in %USERPROFILE%."},
      {"C:\\Users\\Ann.old\\x", "C:\\Users\\Ann.old\\x"},
      {"C:\\Users\\Ann\xC3\xA9", "C:\\Users\\Ann\xC3\xA9"},
      {"C:\\Users\\Ann", "%USERPROFILE%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactHomeFolder(c.input, home), c.expected) << c.input;
  }
  // A bare drive is not accepted as a home folder, or every path on that drive would be rewritten.
  EXPECT_EQ(RedactHomeFolder("C:\\x", "C:"), "C:\\x");
  EXPECT_EQ(RedactHomeFolder("C:\\x", "C:\\"), "C:\\x");
  EXPECT_EQ(NormalizeHomeFolder("/home/ann///"), "/home/ann");
  EXPECT_EQ(NormalizeHomeFolder("annfolder"), "");
}

TEST(RedactLogText, RunsEveryStepInOrder) {
  const std::string text =
      "open /home/ann/p.pln url=https://api.x/u?token=t1 Authorization: Bearer b2 jwt eyJhbGciOiJIUzI1NiJ9.eyJz.c2ln";
  EXPECT_EQ(RedactLogText(text, {"/home/ann"}),
            "open %USERPROFILE%/p.pln url=https://api.x/u?[query redacted] Authorization: Bearer [redacted] jwt "
            "[jwt redacted]");
}

TEST(WideToUtf8, PairsSurrogatesAndReplacesLoneOnes) {
  EXPECT_EQ(WideToUtf8(u"a\U0001F600"), "a\xF0\x9F\x98\x80");
  // The lone high surrogate becomes U+FFFD, and the x after it is kept, not swallowed as the
  // missing half.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
