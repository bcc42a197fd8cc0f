/*
 * Checks the JSON texts of the outgoing messages: errors, hello results, receipt query results,
 * capture chunks and receipts. The tests call a writer, parse its text back and compare single
 * members or a whole part with the exact JSON expected. The write time differs between runs, so a
 * helper takes it out before a whole envelope is compared. The last test measures an envelope
 * first and then fills it to the transport limit, which shows that a receipt is shortened by the
 * size of the whole text.
 */
#include "Protocol/OutgoingMessages.h"

#include "Foundation/ParseJson.h"
#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Protocol/ReceiptJson.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

const std::string kRequestId = "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

Host Page() { return Host{"archicad", "bridge-1", "session-1"}; }
// The revision has the form ParseMessage demands of an incoming document: r, eight hex digits, a
// dash and a number.
Document Open() { return Document{"archicad-doc", "r0a1b2c3d-4"}; }

// Returns a value, so it can't use the ASSERT macros of GoogleTest, which need a void function. A
// text that fails to parse is recorded as a failure with the parser's error, and the caller goes
// on with whatever value came back.
JsonValue Parsed(const std::string& text) {
  JsonParseResult r = ParseJson(text, 64, false);
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// The envelope with its one varying member, the write time, checked and removed.
JsonValue WithoutTime(const std::string& text) {
  JsonValue json = Parsed(text);
  std::int64_t ticks = 0;
  // The ticks themselves are not compared, since they depend on the clock; it is enough that the
  // text parses as a timestamp and ends in Z.
  EXPECT_TRUE(ParseRfc3339Ticks(json.MemberOrNull("issuedAt").Text(), ticks));
  EXPECT_EQ(json.MemberOrNull("issuedAt").Text().back(), 'Z');
  json.Erase("issuedAt");
  return json;
}

TEST(OutgoingMessages, TheErrorOfAnUnreadableTextNamesNoRequest) {
  // The first and the last nullopt must come out as written nulls, for id and requestType, and not
  // as left-out keys.
  const std::string text = WriteErrorMessage(std::nullopt, Page(), Open(), "INVALID_REQUEST", "empty message", std::nullopt);
  EXPECT_EQ(WithoutTime(text).ToString(),
            R"({"v":2,"type":"cad.error","id":null,"host":{"kind":"archicad","bridgeInstanceId":"bridge-1",)"
            R"("sessionId":"session-1"},"document":{"id":"archicad-doc","revision":"r0a1b2c3d-4"},)"
            R"("payload":{"code":"INVALID_REQUEST","message":"empty message","requestType":null}})");
  // WithoutTime removed issuedAt, so the comparison above can't show where it stood. This parses
  // the text again and checks its place before host, which relies on ToString keeping the member
  // order.
  const std::string keys = Parsed(text).ToString();
  EXPECT_LT(keys.find("\"issuedAt\""), keys.find("\"host\""));  // issuedAt stands after id
}

TEST(OutgoingMessages, ErrorTextsAreCut) {
  // Both texts are longer than their limits: 2500 against 2000 for the message and 100 against 64
  // for the request type.
  const JsonValue payload = Parsed(WriteErrorMessage(kRequestId, Page(), std::nullopt, "UNSUPPORTED", std::string(2500, 'm'),
                                                     std::string(100, 't')))
                                .MemberOrNull("payload");
  EXPECT_EQ(Utf16Length(payload.MemberOrNull("message").Text()), 2000u);
  // The marker counts towards the limit: 52 letters plus the 12 UTF-16 units of the marker make
  // 64.
  EXPECT_EQ(payload.MemberOrNull("requestType").Text(), std::string(52, 't') + "…[truncated]");
  EXPECT_EQ(Parsed(WriteErrorMessage(kRequestId, Page(), std::nullopt, "X", std::nullopt, std::nullopt))
                .MemberOrNull("payload")
                .MemberOrNull("message")
                .Type(),
            JsonType::Null);
}

TEST(OutgoingMessages, ADocumentWithoutRevisionWritesNull) {
  // An empty revision becomes null inside the document object, while a missing document, checked
  // below, makes the whole member null.
  const JsonValue json = Parsed(WriteErrorMessage(kRequestId, Page(), Document{"d", ""}, "X", std::nullopt, std::nullopt));
  EXPECT_EQ(json.MemberOrNull("document").ToString(), R"({"id":"d","revision":null})");
  EXPECT_EQ(json.MemberOrNull("id").Text(), kRequestId);
  EXPECT_EQ(Parsed(WriteErrorMessage(kRequestId, Page(), std::nullopt, "X", std::nullopt, std::nullopt))
                .MemberOrNull("document")
                .Type(),
            JsonType::Null);
}

TEST(OutgoingMessages, TheHelloResultCarriesConstantsAndTheCallersFlags) {
  // The state and the flags after it are passed through. Of the bool arguments, only the middle
  // one of the last three agrees with archicadJson in both calls of this test: false here, true in
  // the second.
  const HelloSnapshotState state{"needs_save", "modified_no_consent", false};
  const std::string text = WriteHelloResult(kRequestId, Page(), Open(), true, state, true, false, true);
  EXPECT_EQ(WithoutTime(text).MemberOrNull("payload").ToString(),
            R"({"protocolVersion":2,"protocolMinor":2,"writeEnabled":true,)"
            R"("capabilities":{"languages":[],"archicadJson":false,"tapir":true,"undo":true,"snapshot":true,"query":true,)"
            R"("capture":true,"scopeCategories":false,"signedCommands":1,"exportModel":true},)"
            R"("limits":{"maxRequestBytes":196608,"maxCodeBytes":65536,"maxResultBytes":65536,"timeBudgetMs":30000,)"
            R"("maxTtlMs":30000,"maxCaptureBytes":3145728,"maxCaptureDimension":2048,"captureChunkBytes":32768,)"
            R"("maxScopeIds":500},)"
            R"("snapshotState":{"mode":"needs_save","reason":"modified_no_consent","consentSaveBeforePlan":false}})");
  EXPECT_EQ(Parsed(text).MemberOrNull("type").Text(), "cad.hello.result");

  // The two empty braces leave reason and consentSaveBeforePlan unset. Both must be written as
  // null, so an unset consent stays distinct from the false of the first call.
  const JsonValue plain = Parsed(WriteHelloResult(kRequestId, Page(), Open(), false, HelloSnapshotState{"save_then_copy", {}, {}},
                                                  false, true, false))
                              .MemberOrNull("payload");
  // Without the feature the exportModel key is absent, not false, so the test looks for the key
  // itself.
  EXPECT_EQ(plain.MemberOrNull("capabilities").Find("exportModel"), nullptr);
  EXPECT_TRUE(plain.MemberOrNull("capabilities").MemberOrNull("archicadJson").AsBool());
  EXPECT_EQ(plain.MemberOrNull("snapshotState").ToString(), R"({"mode":"save_then_copy","reason":null,"consentSaveBeforePlan":null})");
}

TEST(OutgoingMessages, ReceiptQueryResults) {
  const JsonValue unknown =
      Parsed(WriteReceiptQueryResult(kRequestId, Page(), Open(), "cmd_x", std::nullopt)).MemberOrNull("payload");
  // The id asked for is echoed even when there is no receipt, so the answer still says which
  // command it is about.
  EXPECT_EQ(unknown.ToString(), R"({"commandId":"cmd_x","found":false,"receipt":null})");

  // A receipt with the status "unknown" still counts as found: the flag follows the presence of a
  // receipt, not its status.
  ReceiptPayload placeholder;
  placeholder.commandId = "cmd_x";
  placeholder.status = "unknown";
  placeholder.message = "received; no outcome recorded yet";
  const JsonValue found =
      Parsed(WriteReceiptQueryResult(kRequestId, Page(), Open(), "cmd_x", placeholder)).MemberOrNull("payload");
  EXPECT_TRUE(found.MemberOrNull("found").AsBool());
  EXPECT_EQ(found.MemberOrNull("receipt").ToString(), WriteReceiptPayload(placeholder).ToString());
}

TEST(OutgoingMessages, CaptureChunk) {
  // The index, the count and the data must reach the payload just as they are passed.
  const JsonValue json = Parsed(WriteCaptureChunkMessage(kRequestId, Page(), Open(), "cmd_x", "cap-1", 2, 3, "QUJD"));
  EXPECT_EQ(json.MemberOrNull("type").Text(), "cad.capture.chunk");
  EXPECT_EQ(json.MemberOrNull("payload").ToString(),
            R"({"commandId":"cmd_x","captureId":"cap-1","index":2,"count":3,"data":"QUJD"})");
}

// A receipt whose output JSON is a string of n bytes: its text grows byte for byte with n.
ReceiptPayload WithOutputOf(std::size_t n) {
  ReceiptPayload r;
  r.commandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
  r.status = "succeeded";
  r.message = "The step ran.";
  // The letter o needs no escape in JSON, so one more letter is one more byte. The two quotes are
  // already there when n is 0.
  r.output = CommandOutput{JsonValue::MakeString(std::string(n, 'o')), std::nullopt, false};
  return r;
}

TEST(OutgoingMessages, BothReceiptMessagesFitTheTransportWithTheirEnvelope) {
  // Find the largest output whose whole "cad.receipt" text is exactly the transport limit.
  const std::size_t overhead = WriteReceiptMessage(kRequestId, Page(), Open(), WithOutputOf(0)).size();
  const std::size_t largest = kMaxOutgoingBytes - overhead;
  const ReceiptPayload fits = WithOutputOf(largest);
  const std::string exact = WriteReceiptMessage(kRequestId, Page(), Open(), fits);
  // The limit is inclusive: a text of exactly this size goes out uncut.
  EXPECT_EQ(exact.size(), kMaxOutgoingBytes);
  EXPECT_EQ(Parsed(exact).MemberOrNull("payload").ToString(), WriteReceiptPayload(fits).ToString());  // unchanged

  // One byte more: the payload alone would still fit 65,536 bytes, the whole text would not.
  const ReceiptPayload over = WithOutputOf(largest + 1);
  // Guards the point of this case: the payload alone is within the limit, so a writer that
  // measured only the payload would leave it whole and send one byte too many.
  ASSERT_LE(WriteReceiptPayload(over).ToString().size(), kMaxOutgoingBytes);
  const std::string fitted = WriteReceiptMessage(kRequestId, Page(), Open(), over);
  EXPECT_LE(fitted.size(), kMaxOutgoingBytes);
  const JsonValue output = Parsed(fitted).MemberOrNull("payload").MemberOrNull("output");
  EXPECT_TRUE(output.MemberOrNull("truncated").AsBool());
  EXPECT_EQ(output.MemberOrNull("json").Type(), JsonType::Null);
  // The output moves from json to text, as the front part of a JSON text is no longer a JSON
  // value. The cut goes down to 4096 units at once, not just by the one byte in excess.
  EXPECT_EQ(Utf16Length(output.MemberOrNull("text").Text()), 4096u);

  // The query result fits the same way, and the stored receipt itself is not touched.
  const ReceiptPayload stored = WithOutputOf(200000);
  const std::string answered = WriteReceiptQueryResult(kRequestId, Page(), Open(), stored.commandId, stored);
  EXPECT_LE(answered.size(), kMaxOutgoingBytes);
  EXPECT_TRUE(Parsed(answered).MemberOrNull("payload").MemberOrNull("receipt").MemberOrNull("output").MemberOrNull("truncated").AsBool());
  EXPECT_EQ(stored.output->json->Text().size(), 200000u);

  // The query envelope needs its own measurement, because its payload wraps the receipt with
  // commandId and found. The command id is the same in the three calls, so it adds the same length
  // each time.
  const std::size_t queryOverhead =
      WriteReceiptQueryResult(kRequestId, Page(), Open(), fits.commandId, WithOutputOf(0)).size();
  const ReceiptPayload queryFits = WithOutputOf(kMaxOutgoingBytes - queryOverhead);
  const std::string queryExact = WriteReceiptQueryResult(kRequestId, Page(), Open(), fits.commandId, queryFits);
  EXPECT_EQ(queryExact.size(), kMaxOutgoingBytes);
  EXPECT_EQ(Parsed(queryExact).MemberOrNull("payload").MemberOrNull("receipt").ToString(),
            WriteReceiptPayload(queryFits).ToString());
}

}  // namespace
}  // namespace Korvane::CadV2
