// The simulated page's own pieces: reading what a script does, the line protocol's JSON,
// and the dialog stand-in's event gate.

#include "Foundation/JsonWrite.h"
#include "HostSim/Palette/LineJson.h"
#include "HostSim/Palette/PageScriptReader.h"
#include "Platform/DG/DGPanel.h"

#include <gtest/gtest.h>

namespace HostSim {
namespace {

// A script counts as a push only in the known forms; any other, even a dispatched event named x,
// is a plain Script with no JSON.
TEST(PageScriptReader, RecognisesTheAddOnsPushesAndNothingElse) {
  struct Case {
    const char* script;
    PageScriptEffect::Kind kind;
    const char* json;
  } cases[] = {
      {"window.dispatchEvent(new CustomEvent('korvane-cad-message',{detail:{\"v\":1}}));",
       PageScriptEffect::Kind::DomEvent, "{\"v\":1}"},
      {"(function(){window.dispatchEvent(new CustomEvent('korvane-cad-message',{detail:JSON.parse("
       "\"{\\\"v\\\":2,\\\"t\\\":\\\"a\\\\\\\"b\\\\u00e9\\\"}\")}));})();",
       PageScriptEffect::Kind::DomEvent, "{\"v\":2,\"t\":\"a\\\"b\\u00e9\"}"},
      {"window.postMessage({\"action\":\"extractionComplete\",\"data\":{}},\"*\");", PageScriptEffect::Kind::PostMessage,
       "{\"action\":\"extractionComplete\",\"data\":{}}"},
      {"(function pull(n){})(50);", PageScriptEffect::Kind::Script, ""},
      {"window.dispatchEvent(new CustomEvent('x'));", PageScriptEffect::Kind::Script, ""},
  };
  for (const auto& c : cases) {
    // The JSON.parse form is unwrapped by one level only: the doubled backslash before u00e9
    // becomes a single one, so the JSON still holds an escape and not the letter.
    const PageScriptEffect effect = ReadPageScript(c.script);
    EXPECT_EQ(effect.kind, c.kind) << c.script;
    EXPECT_EQ(effect.json, c.json) << c.script;
  }
  EXPECT_EQ(ReadPageScript(cases[0].script).eventName, "korvane-cad-message");
}

TEST(PageScriptReader, DecodesStringLiteralsLikeJsonParse) {
  EXPECT_EQ(DecodeJsonStringLiteral("\"a\\n\\t\\\"\\\\\\/\""), "a\n\t\"\\/");
  // A surrogate pair joins into one character: d83d and de00 give U+1F600, four bytes in UTF-8,
  // while u00e9 gives two.
  EXPECT_EQ(DecodeJsonStringLiteral("\"\\u00e9\\ud83d\\ude00\""), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_FALSE(DecodeJsonStringLiteral("\"\\x\""));
  EXPECT_FALSE(DecodeJsonStringLiteral("\"a\"b\""));
  EXPECT_FALSE(DecodeJsonStringLiteral("\"\\u12\""));
  EXPECT_FALSE(DecodeJsonStringLiteral("abc"));
}

TEST(LineJson, ReadsOneObjectPerLineAndKeepsRawValues) {
  const auto line = ParseLineJson(R"( {"op":"call","id":{"n":[1,2]},"arg":"a\"b","ms":2.5,"t":true,"z":null} )");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->StringOr("op", ""), "call");
  // A nested object is kept as its source text, while the string below is given decoded.
  EXPECT_EQ(line->Find("id")->raw, R"({"n":[1,2]})");
  EXPECT_EQ(line->Find("arg")->text, "a\"b");
  EXPECT_EQ(line->Find("ms")->number, 2.5);
  EXPECT_TRUE(line->Find("t")->boolean);
  EXPECT_EQ(line->Find("z")->kind, LineValue::Kind::Null);
  std::string error;
  for (const char* bad : {"{", "{\"a\":}", "{\"a\":1} x", "{'a':1}", "[1,]", ""}) {
    EXPECT_FALSE(ParseLineJson(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(ParseLineJson(std::string(100, '[') + std::string(100, ']')));  // nesting is bounded
  EXPECT_EQ(Korvane::JsonQuote("a\"\\\n\x01"), "\"a\\\"\\\\\\n\\u0001\"");
}

// Serves as both kinds of observer, so one object counts panel and item events.
struct CountingObserver : DG::PanelObserver, DG::ItemObserver {
  int closes = 0;
  int mouseDowns = 0;
  // The value put into accepted is what SendCloseRequest returns to the test.
  void PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted) override {
    ++closes;
    *accepted = true;
  }
  void ItemMouseDown(const DG::ItemMouseDownEvent&, bool*) override { ++mouseDowns; }
};

TEST(DialogStandIn, EventsReachObserversOnlyWhileThePaletteProcessesThem) {
  DG::Palette palette(0, 32500, 0, GS::Guid());
  DG::Item item(palette, 1, 10, 10);
  CountingObserver observer;
  // The cast names the base class that is being registered, since the object is an observer of
  // both kinds.
  palette.Attach(static_cast<DG::PanelObserver&>(observer));
  item.Attach(static_cast<DG::ItemObserver&>(observer));
  EXPECT_FALSE(palette.SendCloseRequest());
  item.SendMouseDown();
  // Being attached is not enough: before BeginEventProcessing the events are dropped, not queued,
  // as the counts of 1 further down show.
  EXPECT_EQ(observer.closes + observer.mouseDowns, 0);
  palette.BeginEventProcessing();
  EXPECT_TRUE(palette.SendCloseRequest());
  item.SendMouseDown();
  EXPECT_EQ(observer.closes, 1);
  EXPECT_EQ(observer.mouseDowns, 1);
  // Only the item's observer leaves; event processing is still on, so the unchanged count is due
  // to the detaching.
  item.Detach(observer);
  item.SendMouseDown();
  EXPECT_EQ(observer.mouseDowns, 1);
  palette.DisableItems();
  EXPECT_FALSE(item.IsEnabled());
  palette.EndEventProcessing();
  // The observer is still attached to the palette, so this refusal comes from the closed gate.
  EXPECT_FALSE(palette.SendCloseRequest());
}

}  // namespace
}  // namespace HostSim
