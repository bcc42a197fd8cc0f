/*
 * Feeds texts to ParseMessage, PeekCommandIdentity and LooksLikeV2 and checks what they accept,
 * how they refuse and how much of a refused request they can still name. Most message texts come
 * from Envelope, which starts as a valid message and is then spoiled in one or two places. Tables
 * hold the refusals with their exact code and message, and cases with two faults at once pin down
 * which check comes first. Further tests cover the size bands, long type names and the identity
 * claimed inside a command token.
 */
#include "Protocol/ParseMessage.h"

#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"

#include <gtest/gtest.h>


namespace Korvane::CadV2 {
namespace {

// The version digit 4 and the variant digit 8 make this a canonical uuid; the refusal table
// changes just these digits.
const std::string kId = "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
// The letter a is a lowercase hex digit, so 64 of them form a valid nonce. The same length in
// capitals is refused.
const std::string kNonce(64, 'a');
const std::string kCommandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kHost = R"({"kind":"archicad","bridgeInstanceId":"bridge-1","sessionId":"session-1"})";
const std::string kDocument = R"({"id":"doc-1","revision":"r0a1b2c3d-4"})";

// An envelope as ordered (key, JSON text) pairs, so that a case can drop, change, repeat or
// add a member.
struct Envelope {
  std::vector<std::pair<std::string, std::string>> members;

  // Member values are raw JSON, so texts bring their own quotes. One time ends in Z and the other
  // in +00:00, which covers both ways to write the zone, and they lie ten seconds apart.
  static Envelope Hello(const std::string& payload = "{}") {
    return {{{"v", "2"},
             {"type", R"("cad.hello")"},
             {"id", "\"" + kId + "\""},
             {"issuedAt", R"("2026-12-21T10:00:00.000Z")"},
             {"expiresAt", R"("2026-12-21T10:00:10+00:00")"},
             {"nonce", "\"" + kNonce + "\""},
             {"payload", payload}}};
  }
  static Envelope WithHost(const std::string& type, const std::string& payload) {
    Envelope e = Hello(payload);
    e.Set("type", "\"" + type + "\"");
    // Hello has six members before payload, at 0 to 5. Inserting at 6 puts host between nonce and
    // payload, and inserting at 7 then puts document between host and payload. A change to the
    // member list of Hello must be matched here.
    e.members.insert(e.members.begin() + 6, {"host", kHost});
    e.members.insert(e.members.begin() + 7, {"document", kDocument});
    return e;
  }
  static Envelope Query() { return WithHost("cad.receipt.query", R"({"commandId":")" + kCommandId + R"("})"); }
  // The default token is used only by cases that expect a refusal; tests that look at the claimed
  // identity pass a token built by TokenFor.
  static Envelope Command(const std::string& payload = R"({"token":"a.b.c"})") { return WithHost("cad.command", payload); }

  // Replaces the first member with this key in its place, or adds the key at the end if it is new,
  // so it never creates a duplicate. It returns the envelope itself, which lets calls be chained
  // on a temporary as long as Text() ends the same expression.
  Envelope& Set(const std::string& key, const std::string& json) {
    for (auto& m : members) {
      if (m.first == key) {
        m.second = json;
        return *this;
      }
    }
    members.emplace_back(key, json);
    return *this;
  }
  Envelope& Drop(const std::string& key) {
    // Removes each member with this key, duplicates included; a key that isn't there changes
    // nothing.
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  // Adds without looking for the key, which is how a case gets the same key twice.
  Envelope& Append(const std::string& key, const std::string& json) {
    members.emplace_back(key, json);
    return *this;
  }
  std::string Text() const {
    std::string out = "{";
    for (const auto& m : members) {
      // The text starts as one brace, so a length above 1 means that a member is already written
      // and a comma is due.
      if (out.size() > 1) out += ",";
      out += "\"" + m.first + "\":" + m.second;
    }
    return out + "}";
  }
};

// A padding member that makes the envelope text exactly size bytes long.
std::string PaddedTo(Envelope e, std::size_t size) {
  e.Append("pad", "\"\"");
  // Measured with an empty pad, whose key and quotes are thus already counted; each p then adds
  // one byte. The size asked for must not be below this base, or the unsigned subtraction wraps
  // round to a huge length.
  const std::size_t base = e.Text().size();
  e.Set("pad", "\"" + std::string(size - base, 'p') + "\"");
  return e.Text();
}

// Wraps the command in an object under the key command and encodes it as the middle of three
// dotted parts. The outer parts are the same for any command.
std::string TokenFor(const std::string& commandJson) {
  return "eyJ4IjoxfQ." + Base64UrlEncode(R"({"command":)" + commandJson + "}") + ".c2ln";
}

TEST(ParseMessage, AcceptsTheThreeTypes) {
  const ParseResult hello = ParseMessage(Envelope::Hello(R"({"minor":2})").Text());
  ASSERT_TRUE(hello.parsed.has_value()) << hello.message;
  EXPECT_EQ(hello.parsed->type, "cad.hello");
  EXPECT_EQ(hello.parsed->id, kId);
  EXPECT_EQ(hello.parsed->minor, 2);
  EXPECT_EQ(hello.parsed->nonce, kNonce);
  // The two times are ten seconds apart, so one second is 10,000,000 ticks and one tick is 100
  // nanoseconds.
  EXPECT_EQ(hello.parsed->expiresAt - hello.parsed->issuedAt, 100000000);
  EXPECT_FALSE(hello.parsed->host.has_value());
  // A hello keeps only the minor from its payload and leaves the payload itself null, unlike the
  // command below, whose payload is kept with its token.
  EXPECT_EQ(hello.parsed->payload.Type(), JsonType::Null);
  EXPECT_EQ(hello.parsed->bytes, Envelope::Hello(R"({"minor":2})").Text().size());
  // The id and type stand beside the parsed message as well, since a refusal has no parsed message
  // but must still name its request.
  EXPECT_EQ(hello.id, kId);
  EXPECT_EQ(hello.type, "cad.hello");
  EXPECT_EQ(hello.code, "");

  const ParseResult empty = ParseMessage(Envelope::Hello("{}").Text());
  ASSERT_TRUE(empty.parsed.has_value());
  // The minor is optional: an empty payload is valid and leaves it unset, not zero.
  EXPECT_FALSE(empty.parsed->minor.has_value());

  const ParseResult query = ParseMessage(Envelope::Query().Text());
  ASSERT_TRUE(query.parsed.has_value()) << query.message;
  // The id a query asks about has its own field. The commandId of the parsed message stays empty,
  // while the one on the result names the command for either type.
  EXPECT_EQ(query.parsed->queryCommandId, kCommandId);
  EXPECT_EQ(query.parsed->commandId, "");
  EXPECT_EQ(query.commandId, kCommandId);
  EXPECT_EQ(query.parsed->host->bridgeInstanceId, "bridge-1");
  EXPECT_EQ(query.parsed->document->revision, "r0a1b2c3d-4");

  const std::string token = TokenFor(R"({"commandId":")" + kCommandId + R"(","kind":"capture","planId":"p-1"})");
  const ParseResult command = ParseMessage(Envelope::Command(R"({"token":")" + token + R"("})").Text());
  ASSERT_TRUE(command.parsed.has_value()) << command.message;
  EXPECT_EQ(command.parsed->payload.MemberOrNull("token").Text(), token);
  EXPECT_EQ(command.parsed->commandId, "");  // filled only by validation
  // These three values are read out of the middle part of the token. They are what the sender
  // claims, which is why they stand on the result and not in the parsed message.
  EXPECT_EQ(command.commandId, kCommandId);
  EXPECT_EQ(command.kind, "capture");
  EXPECT_EQ(command.planId, "p-1");
}

// Cases with two faults fix the order: a bad hello payload is reported before a bad nonce, and a
// bad host before a bad nonce too. Swapping these checks would change the code a sender gets from
// INVALID_REQUEST to BAD_NONCE.
TEST(ParseMessage, RefusesInTheOrderOfItsChecks) {
  const struct {
    const char* what;
    std::string text;
    // Unknown or missing types give UNSUPPORTED, a malformed nonce gives BAD_NONCE, and the other
    // refusals here give INVALID_REQUEST.
    std::string code;
    // Compared in full, so rewording a refusal breaks its case. Long keys are quoted short: a key
    // of 200 letters shows as 119 letters and an ellipsis, 120 characters in all. The unfinished
    // text has five characters, so its end is reported at offset 5.
    std::string message;
    // False where no id can be read, because the text is empty, is not JSON or is not an object,
    // and where the id itself is malformed. In the other cases the refusal keeps the id, even when
    // v or the type is wrong.
    bool keepsId;
  } cases[] = {
      {"empty", "", "INVALID_REQUEST", "empty message", false},
      {"not JSON", "{\"v\":", "INVALID_REQUEST", "not JSON: unexpected end at offset 5", false},
      {"not an object", "[2]", "INVALID_REQUEST", "the message is not a JSON object", false},
      {"v 1", Envelope::Hello().Set("v", "1").Text(), "INVALID_REQUEST", "v must be 2", true},
      {"v text", Envelope::Hello().Set("v", "\"2\"").Text(), "INVALID_REQUEST", "v must be 2", true},
      {"v 2.5", Envelope::Hello().Set("v", "2.5").Text(), "INVALID_REQUEST", "v must be 2", true},
      {"v missing", Envelope::Hello().Drop("v").Text(), "INVALID_REQUEST", "v must be 2", true},
      {"unknown type", Envelope::Hello().Set("type", R"("cad.bye")").Text(), "UNSUPPORTED",
       "unknown v2 message type cad.bye", true},
      {"no type", Envelope::Hello().Drop("type").Text(), "UNSUPPORTED", "unknown v2 message type <none>", true},
      {"type a number", Envelope::Hello().Set("type", "3").Text(), "UNSUPPORTED", "unknown v2 message type <none>", true},
      {"bad version digit", Envelope::Hello().Set("id", R"("6a1f0c2e-3b4d-6e5f-8a9b-0c1d2e3f4a5b")").Text(),
       "INVALID_REQUEST", "id must be a canonical uuid", false},
      {"version 0", Envelope::Hello().Set("id", R"("6a1f0c2e-3b4d-0e5f-8a9b-0c1d2e3f4a5b")").Text(), "INVALID_REQUEST",
       "id must be a canonical uuid", false},
      {"variant c", Envelope::Hello().Set("id", R"("6a1f0c2e-3b4d-4e5f-ca9b-0c1d2e3f4a5b")").Text(), "INVALID_REQUEST",
       "id must be a canonical uuid", false},
      {"hello with host", Envelope::Hello().Append("host", kHost).Text(), "INVALID_REQUEST",
       "envelope: unexpected key host", true},
      {"command without document", Envelope::Command().Drop("document").Text(), "INVALID_REQUEST",
       "envelope: missing document", true},
      {"nonce twice", Envelope::Hello().Append("nonce", "\"" + kNonce + "\"").Text(), "INVALID_REQUEST",
       "envelope: duplicate key nonce", true},
      {"long unexpected key", Envelope::Hello().Append(std::string(200, 'k'), "1").Text(), "INVALID_REQUEST",
       "envelope: unexpected key " + std::string(119, 'k') + "…", true},
      {"no zone", Envelope::Hello().Set("issuedAt", R"("2026-12-21T10:00:00")").Text(), "INVALID_REQUEST",
       "issuedAt and expiresAt must be RFC 3339 timestamps with a zone", true},
      {"expiresAt a number", Envelope::Hello().Set("expiresAt", "5").Text(), "INVALID_REQUEST",
       "issuedAt and expiresAt must be RFC 3339 timestamps with a zone", true},
      {"time over 40 bytes", Envelope::Hello().Set("issuedAt", "\"2026-12-21T10:00:00." + std::string(30, '0') + "Z\"").Text(),
       "INVALID_REQUEST", "issuedAt and expiresAt must be RFC 3339 timestamps with a zone", true},
      {"payload an array", Envelope::Hello("[]").Text(), "INVALID_REQUEST", "payload must be an object", true},
      {"hello minor twice", Envelope::Hello(R"({"minor":2,"minor":1})").Text(), "INVALID_REQUEST",
       "cad.hello payload must be {\"minor\": 2}", true},
      {"hello minor text", Envelope::Hello(R"({"minor":"2"})").Text(), "INVALID_REQUEST",
       "cad.hello payload must be {\"minor\": 2}", true},
      {"hello minor over 32 bits", Envelope::Hello(R"({"minor":2147483648})").Text(), "INVALID_REQUEST",
       "cad.hello payload must be {\"minor\": 2}", true},
      {"hello other key", Envelope::Hello(R"({"major":2})").Text(), "INVALID_REQUEST",
       "cad.hello payload must be {\"minor\": 2}", true},
      {"hello payload before nonce", Envelope::Hello(R"({"x":1})").Set("nonce", "\"abc\"").Text(), "INVALID_REQUEST",
       "cad.hello payload must be {\"minor\": 2}", true},
      {"hello bad nonce", Envelope::Hello().Set("nonce", "\"" + std::string(64, 'A') + "\"").Text(), "BAD_NONCE",
       "nonce must be 64 lowercase hex characters", true},
      {"hello nonce a number", Envelope::Hello().Set("nonce", "7").Text(), "BAD_NONCE",
       "nonce must be 64 lowercase hex characters", true},
      {"host before nonce", Envelope::Command().Set("nonce", "\"x\"").Set("host", "null").Text(), "INVALID_REQUEST",
       "host: must be an object", true},
      {"host kind capital", Envelope::Command().Set("host", R"({"kind":"Archicad","bridgeInstanceId":"b","sessionId":"s"})").Text(),
       "INVALID_REQUEST", "host: kind", true},
      {"host extra key",
       Envelope::Command().Set("host", R"({"kind":"archicad","bridgeInstanceId":"b","sessionId":"s","x":1})").Text(),
       "INVALID_REQUEST", "host: unexpected key x", true},
      {"host empty bridge", Envelope::Command().Set("host", R"({"kind":"archicad","bridgeInstanceId":"","sessionId":"s"})").Text(),
       "INVALID_REQUEST", "host: bridgeInstanceId", true},
      {"host long session",
       Envelope::Command().Set("host", R"({"kind":"archicad","bridgeInstanceId":"b","sessionId":")" + std::string(129, 's') + "\"}").Text(),
       "INVALID_REQUEST", "host: sessionId", true},
      {"document revision with g", Envelope::Command().Set("document", R"({"id":"d","revision":"r0a1b2c3g-4"})").Text(),
       "INVALID_REQUEST", "document: revision must be r<8 hex>-<n> (bridge protocol 2.1)", true},
      {"document without revision", Envelope::Command().Set("document", R"({"id":"d"})").Text(), "INVALID_REQUEST",
       "document: missing revision", true},
      {"document empty id", Envelope::Command().Set("document", R"({"id":"","revision":"r0a1b2c3d-4"})").Text(),
       "INVALID_REQUEST", "document: id", true},
      {"query extra key", Envelope::Query().Set("payload", R"({"commandId":")" + kCommandId + R"(","x":1})").Text(),
       "INVALID_REQUEST", "payload: unexpected key x", true},
      {"query upper-case id",
       Envelope::Query().Set("payload", R"({"commandId":"cmd_0F8FAD5B-D9CB-469F-A165-70867728950E"})").Text(),
       "INVALID_REQUEST", "payload.commandId is not a commandId", true},
      {"query bad nonce", Envelope::Query().Set("nonce", "\"abc\"").Text(), "BAD_NONCE",
       "nonce must be 64 lowercase hex characters", true},
      {"command bad nonce", Envelope::Command().Set("nonce", "\"abc\"").Text(), "BAD_NONCE",
       "nonce must be 64 lowercase hex characters", true},
  };
  // The name of the case goes with each check, as the loop would otherwise not show which row
  // failed.
  for (const auto& c : cases) {
    const ParseResult r = ParseMessage(c.text);
    EXPECT_FALSE(r.parsed.has_value()) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(r.id, c.keepsId ? kId : "") << c.what;
  }
}

TEST(ParseMessage, SizeLimitsDependOnTheBand) {
  // 196609 to 262144 bytes are parsed only to name the request; v is checked first.
  const std::string v1 = PaddedTo(Envelope::Hello().Set("v", "1"), 200000);
  const ParseResult wrongV = ParseMessage(v1);
  EXPECT_EQ(wrongV.message, "v must be 2");

  const std::string big = PaddedTo(Envelope::Hello(), 200000);
  // The refusal for size still names the id and type, since a text of 200,000 bytes lies in the
  // middle band and is parsed for that.
  const ParseResult tooBig = ParseMessage(big);
  EXPECT_EQ(tooBig.code, "INVALID_REQUEST");
  EXPECT_EQ(tooBig.message, "message is 200000 bytes; the limit is 196608");
  EXPECT_EQ(tooBig.id, kId);
  EXPECT_EQ(tooBig.type, "cad.hello");

  // Above 262,144 bytes the text is not parsed at all, so id and type stay empty and only the size
  // is reported.
  const std::string huge = PaddedTo(Envelope::Hello(), 300000);
  const ParseResult hugeResult = ParseMessage(huge);
  EXPECT_EQ(hugeResult.message, "message is 300000 bytes; the limit is 196608");
  EXPECT_EQ(hugeResult.id, "");
  EXPECT_EQ(hugeResult.type, "");

  EXPECT_TRUE(ParseMessage(PaddedTo(Envelope::Hello(), 196608)).code == "INVALID_REQUEST");  // an unexpected key, not the size
  // Reaching the key check at exactly 196,608 bytes shows that the limit is inclusive.
  EXPECT_EQ(ParseMessage(PaddedTo(Envelope::Hello(), 196608)).message, "envelope: unexpected key pad");
}

TEST(ParseMessage, LongTypesAreQuotedShortAndNotEchoed) {
  // Two limits apart: a type is echoed up to 64 characters but quoted in the message up to 120.
  // With 65 letters it is therefore quoted whole and not echoed.
  const ParseResult t65 = ParseMessage(Envelope::Hello().Set("type", "\"" + std::string(65, 't') + "\"").Text());
  EXPECT_EQ(t65.code, "UNSUPPORTED");
  EXPECT_EQ(t65.message, "unknown v2 message type " + std::string(65, 't'));
  EXPECT_EQ(t65.type, "");
  EXPECT_EQ(t65.id, kId);

  const ParseResult t300 = ParseMessage(Envelope::Hello().Set("type", "\"" + std::string(300, 't') + "\"").Text());
  // Past 120 characters the quoted type is cut to 119 and an ellipsis.
  EXPECT_EQ(t300.message, "unknown v2 message type " + std::string(119, 't') + "…");

  const ParseResult t64 = ParseMessage(Envelope::Hello().Set("type", "\"" + std::string(64, 't') + "\"").Text());
  EXPECT_EQ(t64.type, std::string(64, 't'));
}

TEST(ParseMessage, AcceptsAnUpperCaseRequestId) {
  // The id comes back in the case it was sent in, so a reply can repeat it unchanged. A commandId
  // is stricter: the refusal table has one in capitals that is turned down.
  const ParseResult r = ParseMessage(Envelope::Hello().Set("id", R"("6A1F0C2E-3B4D-4E5F-AA9B-0C1D2E3F4A5B")").Text());
  ASSERT_TRUE(r.parsed.has_value()) << r.message;
  EXPECT_EQ(r.parsed->id, "6A1F0C2E-3B4D-4E5F-AA9B-0C1D2E3F4A5B");
}

TEST(ParseMessage, ACommandRefusalNamesWhatItsTokenClaims) {
  // The kind is unknown and the planId holds a blank: only the commandId is kept.
  const std::string token = TokenFor(R"({"commandId":")" + kCommandId + R"(","kind":"teleport","planId":"p 1"})");
  // The bad nonce forces a refusal after the payload was found to be an object, and the refusal
  // must still name the command.
  const ParseResult r =
      ParseMessage(Envelope::Command(R"({"token":")" + token + R"("})").Set("nonce", "\"bad\"").Text());
  EXPECT_EQ(r.code, "BAD_NONCE");
  EXPECT_EQ(r.commandId, kCommandId);
  EXPECT_EQ(r.kind, "");
  EXPECT_EQ(r.planId, "");
}

// A token that is a text decides alone: if it is broken, nothing is taken from the payload, even
// when a good commandId stands beside it. A token of another type is passed over and the payload
// is read. The three values are judged one by one, so a commandId in capitals is dropped while the
// planId next to it is kept.
TEST(PeekCommandIdentity, ReadsTheTokenOrThePayloadAndKeepsOnlyWellFormedValues) {
  const std::string good = R"({"commandId":")" + kCommandId + R"(","kind":"undo","planId":"plan_1"})";
  auto payload = [](const std::string& json) { return ParseJson(json, 32, false).value; };
  const struct {
    const char* what;
    std::string payload;
    std::string commandId, kind, planId;
  } cases[] = {
      {"from the token", R"({"token":")" + TokenFor(good) + R"("})", kCommandId, "undo", "plan_1"},
      {"from the payload itself", good, kCommandId, "undo", "plan_1"},
      {"token a number: the payload", R"({"token":1,"commandId":")" + kCommandId + R"("})", kCommandId, "", ""},
      {"token without a second dot", R"({"token":"abc.def","commandId":")" + kCommandId + R"("})", "", "", ""},
      {"token part not base64url", R"({"token":"a.b=c.d"})", "", "", ""},
      {"command not an object", R"({"token":")" + TokenFor("[1]") + R"("})", "", "", ""},
      {"lone surrogate replaced", R"({"token":")" + TokenFor(R"({"commandId":")" + kCommandId + R"(","kind":"\ud800"})") + R"("})",
       kCommandId, "", ""},
      {"upper-case commandId", R"({"commandId":"cmd_0F8FAD5B-D9CB-469F-A165-70867728950E","planId":"ok"})", "", "", "ok"},
      {"not an object", "[1]", "", "", ""},
  };
  for (const auto& c : cases) {
    // Preset to a value no case expects, so an expected empty text proves that the function
    // cleared its output and did not just leave it alone.
    std::string commandId = "x", kind = "x", planId = "x";
    PeekCommandIdentity(payload(c.payload), commandId, kind, planId);
    EXPECT_EQ(commandId, c.commandId) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(planId, c.planId) << c.what;
  }
}

// Undecided is for texts that are empty or not JSON. Valid JSON without the number 2 under v, such
// as an array or the text "2", is a firm no.
TEST(LooksLikeV2, RoutesByVersionAndCannotDecideOnEmptyOrBrokenTexts) {
  const struct {
    const char* what;
    // The huge texts exceed the size up to which ParseMessage parses, yet they must still be
    // routed. They hold v at the front with a blank after the colon, and at the end without one.
    std::string text;
    bool result;
    bool undecided;
  } cases[] = {
      {"empty", "", false, true},
      {"not JSON", "{v:2}", false, true},
      {"v 2", R"({"v":2,"type":"x"})", true, false},
      {"v 1", R"({"v":1})", false, false},
      {"v text", R"({"v":"2"})", false, false},
      {"array", "[2]", false, false},
      {"huge with v 2", "{\"v\": 2, \"pad\": \"" + std::string(300000, 'p') + "\"}", true, false},
      {"huge with v:2", "{\"pad\":\"" + std::string(300000, 'p') + "\",\"v\":2}", true, false},
      {"huge without", "{\"v\":1,\"pad\":\"" + std::string(300000, 'p') + "\"}", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what the case expects, so the check fails if the function doesn't
    // set it.
    bool undecided = !c.undecided;
    EXPECT_EQ(LooksLikeV2(c.text, undecided), c.result) << c.what;
    EXPECT_EQ(undecided, c.undecided) << c.what;
  }
}

}  // namespace
}  // namespace Korvane::CadV2
