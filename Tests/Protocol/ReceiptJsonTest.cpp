/*
 * Checks how a receipt becomes JSON and how it is shrunk to a byte budget. WriteReceiptPayload
 * writes a fixed set of keys and cuts long texts and lists to limits of their own. FitReceipt then
 * takes away more, step by step, until the written size meets the budget: first the output, then
 * the message, then the lists, and at last all but the outcome. MakeCommandOutput makes an earlier
 * cut, when an answer is turned into an output. Sizes against a budget are in bytes of JSON text,
 * while text limits are in UTF-16 units.
 */
#include "Protocol/ReceiptJson.h"

#include "Foundation/Utf16.h"
#include "Protocol/FitReceipt.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

// Makes distinct ids by padding the index with the letter i: number 12 at length 160 is "12" and
// 158 letters. The length must not be smaller than the number of digits in the index, or the
// subtraction wraps round.
std::vector<std::string> Ids(std::size_t count, std::size_t length = 36) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string id = std::to_string(i);
    out.push_back(id + std::string(length - id.size(), 'i'));
  }
  return out;
}

// Returns a reference, so the JSON value passed in must stay alive for as long as the part is
// used.
const JsonValue& Part(const JsonValue& json, const char* key) { return json.MemberOrNull(key); }

// Unset parts are written as null and never left out, so a reader can count on the keys. A receipt
// that nobody has filled in reads as rejected.
TEST(WriteReceiptPayload, TheDefaultReceiptWritesAllTwentyKeys) {
  EXPECT_EQ(WriteReceiptPayload(ReceiptPayload{}).ToString(),
            R"({"commandId":"","kind":"archicad","status":"rejected","reasonCode":null,"message":null,)"
            R"("durationMs":null,"changed":null,"undo":null,"snapshot":null,"output":null,"documentRevisionAfter":null,)"
            R"("screen":null,"undone":null,"restored":null,"ledger":null,"documentChanged":null,"scopeViolation":null,)"
            R"("capture":null,"fallback":null,"lostEdits":null})");
}

TEST(WriteReceiptPayload, WritesEveryPartInItsOrder) {
  ReceiptPayload r;
  r.commandId = "cmd_1";
  r.kind = "archicad";
  r.status = "succeeded";
  r.reasonCode = "OK";
  r.message = "Done";
  r.durationMs = 12;
  // The count of -2 must be written as 0.
  r.changed = ChangeSummary{{"A"}, {"B"}, {}, 1, 1, -2, false};
  // The label holds one backslash, which JSON writes as two.
  r.undo = UndoUnit{std::nullopt, "KOR\\VANE: step", true};
  r.snapshot = SnapshotRef{"s1", 0, std::nullopt, "save_then_copy"};
  r.output = CommandOutput{JsonValue::MakeObject().Set("n", JsonValue::MakeInt(1)), std::nullopt, false};
  r.documentRevisionAfter = "r0a1b2c3d-5";
  // The flag is written as a word: true gives "blocked", and false gives "allowed", as a later
  // test shows.
  r.screen = ScreenSummary{true, {{"rule", "match"}}};
  r.undone = std::vector<std::string>{"ac-undo-1"};
  r.restored = RestoreInfo{"s1", true};
  r.ledger = LedgerSummary{"failed", std::nullopt, "2026-01-01T00:00:00.000Z", true};
  r.documentChanged = true;
  // The number at the end has no key in the JSON; only the lists and the truncated flag are
  // written.
  r.scopeViolation = ScopeViolation{{"M"}, {}, true, 1};
  r.capture = CaptureInfo{"cap-1", "3d", "png", 10, 20, 300, "ab", 1};
  // Two edits with one label and truncated false are written as given: the flag is not worked out
  // from the count and the labels.
  r.fallback = FallbackInfo{"s0", "why", LostEdits{2, {"e1"}, false, false}};
  r.lostEdits = LostEdits{-1, {}, false, true};
  EXPECT_EQ(WriteReceiptPayload(r).ToString(),
            R"({"commandId":"cmd_1","kind":"archicad","status":"succeeded","reasonCode":"OK","message":"Done",)"
            R"("durationMs":12,"changed":{"created":1,"modified":1,"deleted":0,"ids":{"created":["A"],"modified":["B"],)"
            R"("deleted":[]},"truncated":false},"undo":{"unitId":null,"label":"KOR\\VANE: step","onTop":true},)"
            R"("snapshot":{"id":"s1","ms":0,"bytes":null,"mode":"save_then_copy"},)"
            R"("output":{"json":{"n":1},"text":null,"truncated":false},"documentRevisionAfter":"r0a1b2c3d-5",)"
            R"("screen":{"verdict":"blocked","findings":[{"rule":"rule","match":"match"}]},"undone":["ac-undo-1"],)"
            R"("restored":{"snapshotId":"s1","atOwnPath":true},)"
            R"("ledger":{"status":"failed","reasonCode":null,"receivedAt":"2026-01-01T00:00:00.000Z","documentChanged":true},)"
            R"("documentChanged":true,"scopeViolation":{"modified":["M"],"deleted":[],"truncated":true},)"
            R"("capture":{"captureId":"cap-1","view":"3d","format":"png","width":10,"height":20,"bytes":300,"sha256":"ab","chunks":1},)"
            R"("fallback":{"snapshotId":"s0","reason":"why","lostEdits":{"count":2,"labels":["e1"],"truncated":false,"exact":false}},)"
            R"("lostEdits":{"count":0,"labels":[],"truncated":false,"exact":true}})");
}

// Inputs exceed the limit of their part, and the limits differ: 100 ids, 50 findings and 20
// labels. Where a list is cut, the count beside it keeps the true number.
TEST(WriteReceiptPayload, CutsLongTextsAndListsByPart) {
  ReceiptPayload r;
  r.durationMs = -5;
  r.message = std::string(3000, 'm');
  ChangeSummary changed;
  changed.createdIds = Ids(150);
  // Only the first id is too long, so one list shows both the cut of an id and the cut of the
  // list.
  changed.createdIds[0] = std::string(200, 'g');
  changed.created = 150;
  r.changed = changed;
  ScreenSummary screen;
  for (int i = 0; i < 60; ++i) screen.findings.push_back({std::string(100, 'r'), std::string(250, 'x')});
  r.screen = screen;
  r.undone = Ids(120, 300);
  r.lostEdits = LostEdits{25, Ids(25, 150), false, true};
  r.undo = UndoUnit{"u", std::string(500, 'l'), false};
  r.output = CommandOutput{std::nullopt, std::string(20000, 't'), true};

  const JsonValue json = WriteReceiptPayload(r);
  EXPECT_EQ(Part(json, "durationMs").AsInt64(), 0);
  EXPECT_EQ(Utf16Length(Part(json, "message").Text()), 2000u);
  // The ellipsis takes three bytes in UTF-8 and the bracketed word eleven, hence 14 bytes, though
  // the marker counts as only 12 UTF-16 units.
  EXPECT_EQ(Part(json, "message").Text().substr(Part(json, "message").Text().size() - 14), "…[truncated]");

  const JsonValue& created = Part(json, "changed").MemberOrNull("ids").MemberOrNull("created");
  EXPECT_EQ(created.Items().size(), 100u);
  // 148 letters and the 12 units of the marker make the limit of 160 for an id.
  EXPECT_EQ(created.Items()[0].Text(), std::string(148, 'g') + "…[truncated]");
  EXPECT_EQ(Part(json, "changed").MemberOrNull("created").AsInt64(), 150);
  EXPECT_TRUE(Part(json, "changed").MemberOrNull("truncated").AsBool());

  const JsonValue& findings = Part(json, "screen").MemberOrNull("findings");
  EXPECT_EQ(findings.Items().size(), 50u);
  EXPECT_EQ(Utf16Length(findings.Items()[0].MemberOrNull("rule").Text()), 80u);
  EXPECT_EQ(Utf16Length(findings.Items()[0].MemberOrNull("match").Text()), 200u);

  EXPECT_EQ(Part(json, "undone").Items().size(), 100u);
  // The undone list is limited in its number of items but not in the length of an item.
  EXPECT_EQ(Part(json, "undone").Items()[0].Text().size(), 300u);  // not cut

  const JsonValue& lost = Part(json, "lostEdits");
  EXPECT_EQ(lost.MemberOrNull("labels").Items().size(), 20u);
  EXPECT_EQ(Utf16Length(lost.MemberOrNull("labels").Items()[0].Text()), 120u);
  // The receipt was built with this flag false; the writer sets it because it dropped 5 of the 25
  // labels.
  EXPECT_TRUE(lost.MemberOrNull("truncated").AsBool());

  EXPECT_EQ(Utf16Length(Part(json, "undo").MemberOrNull("label").Text()), 440u);
  EXPECT_EQ(Utf16Length(Part(json, "output").MemberOrNull("text").Text()), 16384u);
}

// A receipt whose output JSON is one string of n bytes: its text grows byte for byte with n.
ReceiptPayload WithOutputOf(std::size_t n) {
  ReceiptPayload r;
  r.commandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
  r.status = "succeeded";
  r.message = "The step ran.";
  r.output = CommandOutput{JsonValue::MakeString(std::string(n, 'o')), std::nullopt, false};
  return r;
}

TEST(FitReceipt, AReceiptThatFitsIsReturnedUnchanged) {
  const ReceiptPayload r = WithOutputOf(1000);
  const std::size_t size = ReceiptJsonBytes(r);
  // The budget is exactly the size of the receipt, so this shows that the limit is inclusive.
  EXPECT_EQ(WriteReceiptPayload(FitReceipt(r, size)).ToString(), WriteReceiptPayload(r).ToString());
  EXPECT_EQ(WriteReceiptPayload(FitReceipt(r, 65536)).ToString(), WriteReceiptPayload(r).ToString());
}

TEST(FitReceipt, ShortensTheOutputThenTheMessage) {
  // 64,000 bytes of output kept whole, and more than 1,536 bytes besides.
  ReceiptPayload big = WithOutputOf(64000);
  big.message = std::string(2000, 'm');
  ASSERT_GT(ReceiptJsonBytes(big), 65536u);
  const ReceiptPayload cut = FitReceipt(big, 65536);
  ASSERT_TRUE(cut.output.has_value());
  EXPECT_FALSE(cut.output->json.has_value());
  EXPECT_TRUE(cut.output->truncated);
  // The first step takes the output down to 4096 units, far below the 16,384 the writer itself
  // allows.
  EXPECT_EQ(Utf16Length(*cut.output->text), 4096u);
  // The JSON value here is a string, so its text begins with a quote.
  EXPECT_EQ(cut.output->text->substr(0, 3), "\"oo");  // the compact text of the JSON
  EXPECT_EQ(cut.message, big.message);                 // not needed yet

  // A budget the cut output does not meet: the output empties; then the message is cut.
  const ReceiptPayload empty = FitReceipt(big, 4000);
  // The output object stays with truncated true, so a reader can tell that there was an output and
  // that it was removed.
  EXPECT_EQ(WriteReceiptPayload(empty).MemberOrNull("output").ToString(), R"({"json":null,"text":null,"truncated":true})");
  EXPECT_EQ(empty.message, big.message);
  // Now the message of 2000 is itself above the budget and falls to 400 units.
  const ReceiptPayload shortMessage = FitReceipt(big, 1000);
  EXPECT_EQ(Utf16Length(*shortMessage.message), 400u);
  EXPECT_LE(ReceiptJsonBytes(shortMessage), 1000u);
}

TEST(FitReceipt, WithoutOutputGoesStraightToTheMessage) {
  ReceiptPayload r;
  r.message = std::string(3000, 'm');
  const ReceiptPayload fitted = FitReceipt(r, 1000);
  EXPECT_EQ(Utf16Length(*fitted.message), 400u);
  // A receipt without an output must not gain an empty one that claims to be truncated.
  EXPECT_FALSE(fitted.output.has_value());
}

TEST(FitReceipt, KeepsShrinkingUntilTheReceiptFits) {
  // Every list at its written limit with long ids: far above 65,536 bytes after the message.
  ReceiptPayload r;
  r.commandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
  r.status = "failed";
  r.reasonCode = "SCOPE";
  r.message = std::string(3000, 'm');
  // Of each list of 150 ids the writer keeps 100. An id of 160 letters takes 163 bytes with quotes
  // and comma, so these three lists come to about 48,900 bytes and the two scope lists below to
  // about 32,600.
  r.changed = ChangeSummary{Ids(150, 160), Ids(150, 160), Ids(150, 160), 150, 150, 150, false};
  r.scopeViolation = ScopeViolation{Ids(100, 160), Ids(100, 160), false, 200};
  ScreenSummary screen;
  for (int i = 0; i < 50; ++i) screen.findings.push_back({std::string(80, 'r'), std::string(200, 'x')});
  r.screen = screen;
  r.lostEdits = LostEdits{20, Ids(20, 120), false, true};
  r.documentChanged = false;
  ASSERT_GT(ReceiptJsonBytes(r), 100000u);

  const ReceiptPayload fitted = FitReceipt(r, 65536);
  EXPECT_LE(ReceiptJsonBytes(fitted), 65536u);
  const JsonValue json = WriteReceiptPayload(fitted);
  EXPECT_EQ(Utf16Length(*fitted.message), 400u);
  EXPECT_EQ(Part(json, "reasonCode").Text(), "SCOPE");
  EXPECT_EQ(Part(json, "documentChanged").AsBool(), false);
  // Lists go least useful first: findings, lost-edit labels, the scope lists; the changed ids
  // still fit here.
  EXPECT_EQ(Part(json, "screen").MemberOrNull("findings").Items().size(), 0u);
  // The verdict outlives its findings, just as the counts outlive the lists.
  EXPECT_EQ(Part(json, "screen").MemberOrNull("verdict").Text(), "allowed");
  EXPECT_TRUE(Part(json, "lostEdits").MemberOrNull("truncated").AsBool());
  EXPECT_EQ(Part(json, "lostEdits").MemberOrNull("count").AsInt64(), 20);
  EXPECT_TRUE(Part(json, "scopeViolation").MemberOrNull("truncated").AsBool());
  EXPECT_EQ(Part(json, "scopeViolation").MemberOrNull("modified").Items().size(), 0u);
  EXPECT_EQ(Part(json, "changed").MemberOrNull("created").AsInt64(), 150);

  // A tighter budget empties the changed ids too, keeping their counts and saying so.
  const ReceiptPayload tighter = FitReceipt(r, 8000);
  EXPECT_LE(ReceiptJsonBytes(tighter), 8000u);
  const JsonValue changed = WriteReceiptPayload(tighter).MemberOrNull("changed");
  EXPECT_EQ(changed.MemberOrNull("ids").MemberOrNull("created").Items().size(), 0u);
  EXPECT_EQ(changed.MemberOrNull("created").AsInt64(), 150);
  EXPECT_TRUE(changed.MemberOrNull("truncated").AsBool());

  // At the last resort only the outcome stays.
  const ReceiptPayload outcome = FitReceipt(r, 600);
  EXPECT_LE(ReceiptJsonBytes(outcome), 600u);
  EXPECT_EQ(outcome.commandId, r.commandId);
  EXPECT_EQ(outcome.status, "failed");
  EXPECT_EQ(outcome.reasonCode, "SCOPE");
  EXPECT_FALSE(outcome.changed.has_value());
}

// An output holds either the JSON value or a text, and truncated tells which case it is.
TEST(MakeCommandOutput, KeepsAnAnswerThatFitsAndCutsOneThatDoesNot) {
  const JsonValue small = JsonValue::MakeObject().Set("ok", JsonValue::MakeBool(true));
  const CommandOutput kept = MakeCommandOutput(small, 65536);
  EXPECT_TRUE(kept.json.has_value());
  EXPECT_FALSE(kept.text.has_value());
  EXPECT_FALSE(kept.truncated);

  // With its two quotes the value takes 70,002 bytes, above the limit of 65,536. What is kept is
  // 16,384 units of its text, not as much as the limit would allow.
  const JsonValue big = JsonValue::MakeString(std::string(70000, 'b'));
  const CommandOutput cut = MakeCommandOutput(big, 65536);
  EXPECT_FALSE(cut.json.has_value());
  ASSERT_TRUE(cut.text.has_value());
  EXPECT_EQ(Utf16Length(*cut.text), 16384u);
  EXPECT_TRUE(cut.truncated);
}

}  // namespace
}  // namespace Korvane::CadV2
