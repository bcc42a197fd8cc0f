#include "PaletteFixture.h"

#include "Foundation/Utf16.h"
#include "HostSim/Palette/PageScriptReader.h"
#include "Palette/PageExtractRequest.h"
#include "Palette/PageScripts.h"
#include "Palette/PageText.h"
#include "Shell/Settings.h"

#include <algorithm>

namespace Korvane::PaletteTesting {
namespace {

using PageObject = PaletteTest;

std::size_t TokenPulls(const HostSim::SimBrowser& page) {
  return static_cast<std::size_t>(
      std::count(page.scripts.begin(), page.scripts.end(), std::string(TokenPullScript())));
}

TEST_F(PageObject, OnAuthTokenStoresPlainAndJsonTokens) {
  WebAppPalette& palette = OpenPalette();
  Settings& settings = Settings::Instance();
  ASSERT_TRUE(settings.SetLastLoginEmail("before@korvane.example"));
  LogTail log;

  EXPECT_TRUE(CallBool("onAuthToken", "plain-token"));
  EXPECT_EQ(palette.authToken.ToUtf8(), "plain-token");
  EXPECT_EQ(settings.AuthToken(), "plain-token");
  EXPECT_EQ(settings.LastLoginEmail(), "before@korvane.example");
  EXPECT_TRUE(palette.GetState().hasAuthToken);

  const std::uint32_t generation = settings.TokenGeneration();
  EXPECT_TRUE(CallBool("onAuthToken", R"({"token":"a\"b\u00e9","email":"user@korvane.example"})"));
  EXPECT_EQ(settings.AuthToken(), "a\"b\xc3\xa9");  // escapes read as JSON has them
  EXPECT_EQ(settings.LastLoginEmail(), "user@korvane.example");
  EXPECT_GT(settings.TokenGeneration(), generation);

  // Only top-level members count: a "token" inside another member is not the token.
  EXPECT_FALSE(CallBool("onAuthToken", R"({"user":{"token":"nested"},"email":"x@korvane.example"})"));
  EXPECT_FALSE(CallBool("onAuthToken", R"({"email":"only@korvane.example"})"));
  EXPECT_FALSE(CallBool("onAuthToken", R"({"token":42})"));
  EXPECT_FALSE(CallBool("onAuthToken", "{not json"));
  EXPECT_EQ(settings.AuthToken(), "a\"b\xc3\xa9");
  EXPECT_EQ(settings.LastLoginEmail(), "user@korvane.example");

  EXPECT_FALSE(log.Contains("plain-token"));
  EXPECT_EQ(log.Count("WebAppPalette: auth token received (value never logged)"), 2u);

  EXPECT_FALSE(CallBool("onAuthToken", ""));
  EXPECT_TRUE(palette.authToken.IsEmpty());
  EXPECT_EQ(settings.AuthToken(), "");
}

TEST_F(PageObject, ArgumentsThatAreNoStringReadAsEmptyText) {
  OpenPalette();
  ASSERT_TRUE(CallBool("onAuthToken", "keep-me"));
  // An object argument would raise the host's cast error; the add-on reads it as "".
  EXPECT_THROW(JS::CastToValue(std::make_shared<JS::Object>()), JS::ClassCastException);
  const JS::Ref<JS::Base> arguments[] = {
      std::make_shared<JS::Object>("arg"),
      std::make_shared<JS::Function>("f", nullptr),
      std::make_shared<JS::Value>(std::int64_t{7}),
      std::make_shared<JS::Value>(true),
      nullptr,
  };
  for (const auto& argument : arguments) {
    JS::Ref<JS::Base> answer;
    EXPECT_NO_THROW(answer = Page().CallPageObject("onAuthToken", argument));
    EXPECT_FALSE(BoolOf(answer));  // "" clears the token and answers false
    EXPECT_NO_THROW(Page().CallPageObject("log", argument));
    EXPECT_NO_THROW(Page().CallPageObject("postCadMessage", argument));
  }
  EXPECT_EQ(Settings::Instance().AuthToken(), "");
}

TEST_F(PageObject, GetAuthTokenAnswersAndPullsWhenEmpty) {
  WebAppPalette& palette = OpenPalette();
  const std::size_t pulls = TokenPulls(Page());
  EXPECT_EQ(StringOf(Call("getAuthToken", "")), "");
  EXPECT_EQ(TokenPulls(Page()), pulls + 1);
  ASSERT_TRUE(CallBool("onAuthToken", "tok"));
  EXPECT_EQ(StringOf(Call("getAuthToken", "")), "tok");
  EXPECT_EQ(TokenPulls(Page()), pulls + 1);
  palette.PullAuthToken();
  EXPECT_EQ(TokenPulls(Page()), pulls + 2);
}

TEST_F(PageObject, AnUntrustedPageGetsNoTokenAndCannotSetOne) {
  WebAppPalette& palette = OpenPalette();
  ASSERT_TRUE(CallBool("onAuthToken", "secret"));
  int extractions = 0;
  SetPageExtractStarter([&extractions](const ExtractOptions&) { return ++extractions, 0; });
  palette.pageTrusted = false;
  const std::size_t pulls = TokenPulls(Page());
  EXPECT_EQ(StringOf(Call("getAuthToken", "")), "");
  EXPECT_FALSE(CallBool("onAuthToken", "attacker"));
  EXPECT_FALSE(CallBool("onAuthToken", ""));  // nor clear it
  EXPECT_FALSE(CallBool("requestExtract", ""));
  EXPECT_EQ(TokenPulls(Page()), pulls);
  EXPECT_EQ(extractions, 0);
  EXPECT_EQ(Settings::Instance().AuthToken(), "secret");
  EXPECT_TRUE(CallBool("log", "still logs"));
  SetPageExtractStarter(nullptr);
}

TEST_F(PageObject, RequestExtractOverridesTheMaskForOneRun) {
  OpenPalette();
  std::vector<bool> masks;
  int answer = 0;
  SetPageExtractStarter([&](const ExtractOptions& options) {
    masks.push_back(options.includeMask);
    return answer;
  });
  ExtractOptions stored = Settings::Instance().ExtractBlock();
  stored.includeMask = true;
  Settings::Instance().SetExtractOptions(stored);
  EXPECT_TRUE(CallBool("requestExtract", R"({"includeMask":false})"));
  EXPECT_TRUE(CallBool("requestExtract", R"({ "includeMask" : false })"));
  // Only a top-level boolean counts; words inside a text, a nested member, another kind of
  // value or a text that is no JSON leave it to the settings.
  EXPECT_TRUE(CallBool("requestExtract", R"({"note":"\"includeMask\":false"})"));
  EXPECT_TRUE(CallBool("requestExtract", R"({"options":{"includeMask":false}})"));
  EXPECT_TRUE(CallBool("requestExtract", R"({"includeMask":"false"})"));
  EXPECT_TRUE(CallBool("requestExtract", R"("includeMask":false)"));
  EXPECT_TRUE(CallBool("requestExtract", ""));
  answer = 3;
  EXPECT_FALSE(CallBool("requestExtract", R"({"includeMask":true})"));
  EXPECT_EQ(masks, (std::vector<bool>{false, false, true, true, true, true, true, true}));
  EXPECT_TRUE(Settings::Instance().ExtractBlock().includeMask);
  SetPageExtractStarter(nullptr);
  EXPECT_FALSE(CallBool("requestExtract", ""));  // no extraction command in this build
}

TEST_F(PageObject, LogWritesOnlyNonEmptyTexts) {
  OpenPalette();
  LogTail log;
  EXPECT_TRUE(CallBool("log", ""));
  EXPECT_TRUE(CallBool("log", "hello from the page"));
  EXPECT_EQ(log.Count("[webapp] "), 1u);
  EXPECT_TRUE(log.Contains("[webapp] hello from the page"));
}

TEST_F(PageObject, ALongPageTextIsCutOnceItsSecretsAreRedacted) {
  OpenPalette();
  LogTail log;
  // The token straddles the cut: a cut before the redaction would log its first parts bare.
  const std::string token = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.c2lnbmF0dXJlIG9mIHRoZSB0b2tlbg";
  EXPECT_TRUE(CallBool("log", std::string(4070, 'a') + " " + token + " " + std::string(100000, 'b')));
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string written = lines[0].substr(lines[0].find("[webapp] "));
  EXPECT_EQ(Utf16Length(written), 4096u);
  EXPECT_EQ(written.substr(written.size() - std::string("…[truncated]").size()), "…[truncated]");
  EXPECT_EQ(written.find("eyJ"), std::string::npos);
}

TEST_F(PageObject, ALoggedPageTextCannotAddLinesOfItsOwn) {
  OpenPalette();
  LogTail log;
  EXPECT_TRUE(CallBool("log", "one\r\n2026-01-01T00:00:00.000Z [ERROR] forged"));
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[webapp] one\\r\\n2026-01-01T00:00:00.000Z [ERROR] forged"), std::string::npos) << lines[0];
}

TEST_F(PageObject, PageActionsReachOnlyAReadyPage) {
  WebAppPalette& palette = OpenPalette();
  Page().scripts.clear();
  palette.NotifyExtractionProgress(0, 0, GS::UniString("Capturing \"3D\""));
  palette.NotifyExtractionProgress(1, 100, GS::UniString("Uploading"));
  palette.NotifyExtractionComplete(1);
  palette.NotifyExtractionError(0, GS::UniString("line\nbreak"));
  ASSERT_EQ(Page().scripts.size(), 4u);
  EXPECT_EQ(Page().scripts[0],
            "window.postMessage({\"action\":\"extractionProgress\",\"data\":{\"progress\":1,\"status\":"
            "\"Capturing \\\"3D\\\"\",\"kind\":\"view\",\"source\":\"ArchiCAD\"}},\"*\");");
  EXPECT_NE(Page().scripts[1].find("\"progress\":99,"), std::string::npos);
  EXPECT_NE(Page().scripts[1].find("\"kind\":\"model\""), std::string::npos);
  EXPECT_EQ(Page().scripts[2],
            "window.postMessage({\"action\":\"extractionComplete\",\"data\":{\"kind\":\"model\",\"source\":\"ArchiCAD\"}},\"*\");");
  const HostSim::PageScriptEffect error = HostSim::ReadPageScript(Page().scripts[3]);
  EXPECT_EQ(error.kind, HostSim::PageScriptEffect::Kind::PostMessage);
  EXPECT_EQ(error.json, "{\"action\":\"extractionError\",\"data\":{\"error\":\"line\\nbreak\",\"kind\":\"view\",\"source\":\"ArchiCAD\"}}");

  palette.pageReady = false;
  palette.NotifyExtractionComplete(0);
  palette.SendCadMessage(GS::UniString("{}"));
  EXPECT_EQ(Page().scripts.size(), 4u);
}

TEST_F(PageObject, PageJsonEscapeQuotesEveryControlUnit) {
  EXPECT_EQ(PageJsonEscape(GS::UniString(u"a\"b\\c\b\t\n\f\r\u0001\u001f\u00e9\U0001F600")).ToUtf16(),
            u"\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\u00e9\U0001F600\"");
  EXPECT_EQ(PageJsonEscape(GS::UniString()).ToUtf8(), "\"\"");
}

}  // namespace
}  // namespace Korvane::PaletteTesting
