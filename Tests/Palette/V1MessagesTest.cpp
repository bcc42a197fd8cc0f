/*
 * Pins down protocol 1 as text in and code out: the strict JSON reader, the time parser, the two
 * request parsers and the envelope writer. Messages are built from raw JSON pieces, so a case can
 * break one field and leave the rest valid. The parsers get the current time as an argument, and
 * the fixed kNow makes the time limits exact to the second. Because a parser stops at its first
 * failing rule, the expected codes also fix the order of the rules.
 */
#include "Foundation/JsonWrite.h"
#include "Palette/V1Envelope.h"
#include "Palette/V1Json.h"
#include "Palette/V1Messages.h"
#include "Palette/V1Time.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane {
namespace {

constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Five seconds after the default issue time and 25 before the default expiry.
const std::int64_t kNow = *ParseRfc3339("2026-03-01T12:00:10Z");

// v is inserted raw, so a case can pass a quoted or malformed number; id and the times get their
// quotes here.
std::string ClientReady(const std::string& v = "1", const std::string& id = kUuid,
                        const std::string& issued = "2026-03-01T12:00:05Z",
                        const std::string& expires = "2026-03-01T12:00:35Z") {
  return "{\"v\":" + v + ",\"type\":\"cad.client.ready\",\"id\":\"" + id + "\",\"issuedAt\":\"" + issued +
         "\",\"expiresAt\":\"" + expires + "\"}";
}

// Each field is raw JSON with its own quotes, so a case can change a value's type as well as its
// content. extra follows the payload and must begin with a comma.
struct RequestParts {
  std::string v = "1";
  std::string type = "\"cad.status.request\"";
  std::string id = "\"req-1\"";
  std::string issued = "\"2026-03-01T12:00:05Z\"";
  std::string expires = "\"2026-03-01T12:00:35Z\"";
  std::string host = "{\"bridgeInstanceId\":\"bridge-1\",\"kind\":\"archicad\"}";
  std::string document = "{\"id\":\"doc-1\",\"revision\":null}";
  std::string payload = "{}";
  std::string extra;
};

std::string Request(const RequestParts& p) {
  return "{\"v\":" + p.v + ",\"type\":" + p.type + ",\"id\":" + p.id + ",\"issuedAt\":" + p.issued +
         ",\"expiresAt\":" + p.expires + ",\"host\":" + p.host + ",\"document\":" + p.document +
         ",\"payload\":" + p.payload + p.extra + "}";
}

// The defaults expect a request for bridge-1 and doc-1 with a null revision; with expectNull false
// the request must name the given revision.
V1RequestResult Check(const std::string& text, bool expectNull = true, const std::string& revision = "") {
  return ParseSelectionRequest(text, "bridge-1", "doc-1", expectNull, revision, kNow);
}

TEST(V1Json, ReadsOnlyTheStrictForm) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" \t\v\f\r\n{ \"a\" : 1 , \"b\":\"x\" }\n", true},
      {"{\"a\":-12,\"b\":null,\"c\":true,\"d\":false,\"e\":[1,{\"x\":\"]\"}],\"f\":{\"g\":{}}}", true},
      {"{\"a\":\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"}", true},
      {"{\"a\":\"\\u0041\"}", false},   // \u is not part of protocol 1
      {"{\"a\":\"tab\there\"}", false},  // raw control byte
      {"{\"a\":1.0}", false},
      {"{\"a\":1e3}", false},
      {"{\"a\":-}", false},
      {"{\"a\":1,\"a\":2}", false},
      {"{\"a\":1,}", false},
      {"{\"a\":1} x", false},
      {"{\"a\":\"open}", false},
      {"{\"a\":{\"b\":1}", false},
      {"[1]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(V1Json::ParseObject(c.text).has_value(), c.ok) << c.text;
}

TEST(V1Json, KeepsNestedObjectsRawAndReadsThemOnRequest) {
  // The value of p holds a closing brace inside a string, which must not end the object early.
  const auto object = V1Json::ParseObject("{\"o\":{\"k\":\"v\",\"k\":\"w\"},\"p\":{\"s\":\"}\"},\"n\":007,\"e\":\"\"}");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("o").type, V1Value::Object);
  // The outer parse only finds where the nested object ends, so its text, double key included,
  // comes through unchanged.
  EXPECT_EQ(object->at("o").text, "{\"k\":\"v\",\"k\":\"w\"}");
  EXPECT_FALSE(V1Json::GetObject(*object, "o"));  // its duplicate key shows only when read
  ASSERT_TRUE(V1Json::GetObject(*object, "p"));
  EXPECT_EQ(*V1Json::GetString(*V1Json::GetObject(*object, "p"), "s"), "}");
  // Numbers stay text and are not normalised, which is how the parsers can tell 01 from 1.
  EXPECT_EQ(object->at("n").text, "007");
  EXPECT_FALSE(V1Json::GetString(*object, "e"));  // an empty string counts as missing
  EXPECT_FALSE(V1Json::GetString(*object, "n"));
  EXPECT_TRUE(V1Json::HasExactKeys(*object, {"e", "n", "o", "p"}));
  // The key p is in the object but not in the list, and one extra key is enough to fail.
  EXPECT_FALSE(V1Json::HasExactKeys(*object, {"e", "n", "o"}));
}

TEST(V1Time, ParsesUtcSecondsOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2020-01-01T00:00:00Z", 1577836800},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2026-03-01T12:00:00.5Z", 1772366400},
      {"2026-03-01T12:00:00.123456789Z", 1772366400},
      {"2019-12-31T23:59:59Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T12:60:00Z", std::nullopt},
      {"2026-03-01T12:00:00+01:00", std::nullopt},
      {"2026-03-01T12:00:00.Z", std::nullopt},
      {"2026-03-01T12:00:00", std::nullopt},
      {"2026-03-01T12:00:00Zx", std::nullopt},
      {"2026-03-01 12:00:00Z", std::nullopt},
  };
  // Fractions are cut off, so .5 and .123456789 give the same second, but a dot needs at least one
  // digit. The end of 2019 is a valid time refused for being before 2020. 29 February passes in
  // 2024, 1520 days after the first case, and fails in 2023.
  for (const auto& c : cases) EXPECT_EQ(ParseRfc3339(c.text), c.seconds) << c.text;
}

TEST(V1ClientReady, RefusesWithTheFirstFailingRule) {
  // A version of 01 is readable but not 1, hence UNSUPPORTED; 1.0 is INVALID_REQUEST because the
  // strict form has no fractions. The id may use upper-case hex, but a hyphen in the wrong place
  // fails even at the right length. An expiry equal to the issue time is EXPIRED although it
  // equals now, so the lifetime must be above zero. A time that cannot be parsed also answers
  // EXPIRED.
  struct Case {
    std::string text;
    const char* code;
  } cases[] = {
      {ClientReady(), "OK"},
      {ClientReady("1", "0F8FAD5B-D9CB-469F-A165-70867728950E"), "OK"},
      {ClientReady("\"1\""), "UNSUPPORTED"},
      {ClientReady("01"), "UNSUPPORTED"},
      {ClientReady("1.0"), "INVALID_REQUEST"},
      {ClientReady("1", "0f8fad5b-d9cb-469f-a165-70867728950"), "INVALID_REQUEST"},
      {ClientReady("1", "0f8fad5bd-9cb-469f-a165-70867728950e"), "INVALID_REQUEST"},
      {ClientReady("1", kUuid, "2026-03-01T12:00:05Z", "2026-03-01T12:00:35Z").insert(1, "\"x\":1,"),
       "INVALID_REQUEST"},
      // lifetime: exactly 30 s passes, 31 s does not
      {ClientReady("1", kUuid, "2026-03-01T12:00:05Z", "2026-03-01T12:00:36Z"), "EXPIRED"},
      // clock lead: issued 5 s ahead passes, 6 s does not
      {ClientReady("1", kUuid, "2026-03-01T12:00:15Z", "2026-03-01T12:00:20Z"), "OK"},
      {ClientReady("1", kUuid, "2026-03-01T12:00:16Z", "2026-03-01T12:00:20Z"), "EXPIRED"},
      // expiry equal to now passes, a second earlier does not
      {ClientReady("1", kUuid, "2026-03-01T12:00:00Z", "2026-03-01T12:00:10Z"), "OK"},
      {ClientReady("1", kUuid, "2026-03-01T12:00:00Z", "2026-03-01T12:00:09Z"), "EXPIRED"},
      {ClientReady("1", kUuid, "2026-03-01T12:00:10Z", "2026-03-01T12:00:10Z"), "EXPIRED"},
      {ClientReady("1", kUuid, "2026-03-01T12:00:05+00:00", "2026-03-01T12:00:35Z"), "EXPIRED"},
      {std::string(16385, ' '), "INVALID_REQUEST"},
  };
  for (const auto& c : cases) {
    const ClientReadyResult result = ParseClientReady(c.text, kNow);
    EXPECT_EQ(result.code, c.code) << c.text;
    // ok and code must agree: ok is true for the code OK and for no other.
    EXPECT_EQ(result.ok, std::string(c.code) == "OK") << c.text;
  }
  EXPECT_EQ(ParseClientReady(ClientReady(), kNow).id, kUuid);
  std::string wrongType = ClientReady();
  // 16 is the length of the type name being replaced; the rest of the message stays valid, so the
  // type alone causes the refusal.
  wrongType.replace(wrongType.find("cad.client.ready"), 16, "cad.client.gone");
  EXPECT_EQ(ParseClientReady(wrongType, kNow).code, "UNSUPPORTED");
}

TEST(V1Request, RefusesWithTheFirstFailingRuleAndKeepsTheIdWhenKnown) {
  // Starts from fresh valid parts for each case, so no change leaks into the next one.
  auto with = [](auto change) {
    RequestParts parts;
    change(parts);
    return Request(parts);
  };
  // The id column shows how far the parser came: an unreadable text, an extra key, a bad version,
  // an empty type or a non-string id give no id, and later refusals carry req-1. An empty revision
  // is INVALID_REQUEST, not STALE_DOCUMENT, since it is malformed before it can be compared.
  struct Case {
    std::string text;
    const char* code;
    const char* id;  // the id a refusal carries, "" without the request
  } cases[] = {
      {with([](RequestParts&) {}), "OK", "req-1"},
      {with([](RequestParts& p) { p.extra = ",\"x\":1"; }), "INVALID_REQUEST", ""},
      {with([](RequestParts& p) { p.v = "\"1\""; }), "UNSUPPORTED", ""},
      {with([](RequestParts& p) { p.v = "01"; }), "UNSUPPORTED", ""},
      {with([](RequestParts& p) { p.v = "1.0"; }), "INVALID_REQUEST", ""},
      {with([](RequestParts& p) { p.type = "\"\""; }), "INVALID_REQUEST", ""},
      {with([](RequestParts& p) { p.id = "7"; }), "INVALID_REQUEST", ""},
      {with([](RequestParts& p) { p.issued = "null"; }), "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.type = "\"cad.delete.request\""; }), "UNSUPPORTED", "req-1"},
      {with([](RequestParts& p) { p.payload = "{\"a\":1}"; }), "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.payload = "[]"; }), "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.host = "{\"bridgeInstanceId\":\"bridge-1\",\"kind\":\"archicad\",\"x\":1}"; }),
       "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.host = "{\"bridgeInstanceId\":\"bridge-1\",\"kind\":\"browser\"}"; }),
       "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-1\",\"revision\":null,\"x\":1}"; }),
       "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-1\",\"revision\":\"\"}"; }), "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-1\",\"revision\":3}"; }), "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-1\",\"id\":\"doc-2\",\"revision\":null}"; }),
       "INVALID_REQUEST", "req-1"},
      {with([](RequestParts& p) { p.id = "\"a\\u0041\""; }), "INVALID_REQUEST", ""},
      {with([](RequestParts& p) { p.expires = "\"2026-03-01T12:00:36Z\""; }), "EXPIRED", "req-1"},
      {with([](RequestParts& p) { p.host = "{\"bridgeInstanceId\":\"bridge-2\",\"kind\":\"archicad\"}"; }),
       "UNTRUSTED_ORIGIN", "req-1"},
      // the bridge is compared before the document
      {with([](RequestParts& p) {
         // Both ids are wrong at once, as either alone would not show the order: doc-2 by itself
         // gives STALE_DOCUMENT.
         p.host = "{\"bridgeInstanceId\":\"bridge-2\",\"kind\":\"archicad\"}";
         p.document = "{\"id\":\"doc-2\",\"revision\":null}";
       }),
       "UNTRUSTED_ORIGIN", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-2\",\"revision\":null}"; }), "STALE_DOCUMENT", "req-1"},
      {with([](RequestParts& p) { p.document = "{\"id\":\"doc-1\",\"revision\":\"r0000000a-1\"}"; }),
       "STALE_DOCUMENT", "req-1"},
  };
  for (const auto& c : cases) {
    const V1RequestResult result = Check(c.text);
    EXPECT_EQ(result.code, c.code) << c.text;
    EXPECT_EQ(result.ok, std::string(c.code) == "OK") << c.text;
    // A reply to a refused request can name that request only if the id survives the refusal.
    EXPECT_EQ(result.request.id, c.id) << c.text;
  }
}

TEST(V1Request, ReadsKindAndRevision) {
  RequestParts parts;
  parts.type = "\"cad.selection.request\"";
  // The keys are reversed against the default: their set is fixed, their order is not.
  parts.document = "{\"revision\":\"r0000000a-2\",\"id\":\"doc-1\"}";
  const V1RequestResult named = Check(Request(parts), false, "r0000000a-2");
  // Streams the code, so a refusal shows which rule failed.
  ASSERT_TRUE(named.ok) << named.code;
  EXPECT_EQ(named.request.kind, 2);
  EXPECT_FALSE(named.request.revisionIsNull);
  EXPECT_EQ(named.request.revision, "r0000000a-2");
  EXPECT_EQ(named.request.bridgeInstanceId, "bridge-1");
  EXPECT_EQ(named.request.documentId, "doc-1");
  // The same request turns stale once the expected revision moves from 2 to 3.
  EXPECT_EQ(Check(Request(parts), false, "r0000000a-3").code, "STALE_DOCUMENT");
  parts.document = "{\"id\":\"doc-1\",\"revision\":null}";
  // A null revision does not match any named one; the table above has the opposite case, a named
  // revision where null is expected.
  EXPECT_EQ(Check(Request(parts), false, "r0000000a-2").code, "STALE_DOCUMENT");
  EXPECT_EQ(V1RequestKind("cad.snapshot.request"), 1);
  EXPECT_EQ(V1RequestKind("CAD.STATUS.REQUEST"), 3);
}

TEST(V1Envelope, WritesTheFixedKeyOrder) {
  // Compared as whole text, so the key order counts. The quote in the id is escaped, while the
  // payload goes in as ready JSON and must already be valid.
  EXPECT_EQ(WriteV1Envelope("cad.error", "id\"1", "2026-03-01T12:00:00Z", "b", "d", "{\"code\":\"EXPIRED\"}"),
            "{\"v\":1,\"type\":\"cad.error\",\"id\":\"id\\\"1\",\"issuedAt\":\"2026-03-01T12:00:00Z\","
            "\"host\":{\"bridgeInstanceId\":\"b\",\"kind\":\"archicad\"},"
            "\"document\":{\"id\":\"d\",\"revision\":null},\"payload\":{\"code\":\"EXPIRED\"}}");
  EXPECT_EQ(JsonQuote("a\\\b\t\n\f\r\x01\x1f\xc3\xa9"), "\"a\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\xc3\xa9\"");
  // The limit is inclusive and counts bytes: 65536 passes, 65537 does not, and an empty message is
  // refused as well.
  EXPECT_TRUE(IsV1MessageSize(std::string(65536, 'x')));
  EXPECT_FALSE(IsV1MessageSize(std::string(65537, 'x')));
  EXPECT_FALSE(IsV1MessageSize(""));
}

}  // namespace
}  // namespace Korvane
