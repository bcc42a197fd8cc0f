/*
 * Builds signed command tokens from editable JSON text and checks what CheckSignedCommand makes of
 * them: the refusal code, the exact sentence, and which fields survive a refusal. A test changes
 * some Claims members, Mint encodes and signs the text with the build's private key, and Check
 * wraps the token in a cad.command message and runs it against the build's trusted keys at a fixed
 * host time. The default Claims, ThisHost, Binding and kNow agree with each other, so an unchanged
 * token is accepted and a refusal comes from what the test altered. The fixture skips its tests
 * when there is no private key to sign with.
 */
#include "Protocol/SignedCommand.h"

#include "Foundation/ParseJson.h"
#include "KorvaneTrustedKey.h"
#include "TestSigning.h"

#include <gtest/gtest.h>

#include <limits>

namespace Korvane::CadV2 {
namespace {

using Testing::B64;
using Testing::SigningKey;

// Taken from the build and not written out, because the expected messages quote it and it has to
// name a key that TrustedKeySet::ForThisBuild accepts.
const std::string kKid = BuildKey::kKeyId;
const std::string kCommandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kTargetId = "cmd_7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kDocumentId = "archicad-0f8fad5b-d9cb-469f-a165-70867728950e";
// Host time in seconds since 1970, shown in messages as 00:16:40. The default token ends at 960,
// 40 s earlier, and is still accepted because it counts as expired only once now exceeds exp +
// 300, here 1260.
constexpr std::int64_t kNow = 1000;

// The kid is passed as JSON text with its quotes, so a case can pass a bare 7 to make it a number.
// The text is joined in without escaping.
std::string Header(const std::string& kidJson = "\"" + kKid + "\"") {
  return R"({"alg":"ES256","kid":)" + kidJson + R"(,"typ":"kvn-cad+jws"})";
}

// The token payload; every field is JSON text so that a case can put any value there.
struct Claims {
  std::string v = "1";
  std::string typ = R"("cad.command")";
  std::string iat = "900";
  std::string exp = "960";
  std::string host = R"({"kind":"archicad","bridgeInstanceId":"bridge-1","sessionId":"session-1"})";
  // Holds the id alone. The envelope's document also has a revision, but rule 22 refuses a token
  // document that carries one, so the two are matched by id.
  std::string document = R"({"id":")" + kDocumentId + R"("})";
  // An undo aimed at another command. It has no payload member, which is why the good-token test
  // expects the parsed payload to be Null.
  std::string command = R"({"commandId":")" + kCommandId +
                        R"(","planId":"plan-1","stepId":null,"kind":"undo","target":{"commandId":")" + kTargetId +
                        R"("},"summary":"Take back the wall"})";
  // Goes in right before the closing brace, so a non-empty value must bring its own leading comma,
  // as the nbf case does.
  std::string extra;

  // Plain concatenation in a fixed member order. Nothing is parsed or escaped, so an ill-typed or
  // broken value reaches the token unchanged and still gets a valid signature.
  std::string Text() const {
    return R"({"v":)" + v + R"(,"typ":)" + typ + R"(,"iat":)" + iat + R"(,"exp":)" + exp + R"(,"host":)" + host +
           R"(,"document":)" + document + R"(,"command":)" + command + extra + "}";
  }
};

// Must stay equal to the host in Claims, and its kind and bridge id to those in Binding, or the
// good token fails the binding rules.
Host ThisHost() { return Host{"archicad", "bridge-1", "session-1"}; }

// The envelope around a payload. Its id and type are fixed because refusals are expected to repeat
// them. Its host can be varied apart from the token's, which lets a test get past the envelope
// comparison and reach the host checks behind it.
Message CommandMessage(const JsonValue& payload, const Host& envelopeHost = ThisHost()) {
  Message message;
  message.type = "cad.command";
  message.id = "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
  message.host = envelopeHost;
  message.document = Document{kDocumentId, "r0a1b2c3d-4"};
  message.payload = payload;
  return message;
}

JsonValue TokenPayload(const std::string& token) {
  return JsonValue::MakeObject().Set("token", JsonValue::MakeString(token));
}

// Leaves the two optional fields empty. CheckSignedCommand still compares the token with the host
// and document of the message it is given, so only a direct call to VerifyCommandToken has to fill
// in envelopeHost and envelopeDocumentId.
TokenBinding Binding(std::int64_t now = kNow) { return TokenBinding{now, "archicad", "bridge-1", std::nullopt, std::nullopt}; }

class SignedCommandTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, which is why Mint and SignedInput can
  // dereference key without a check. A key file that is configured but unreadable makes BuildKey
  // throw, so it shows up as a failure and not as a skip.
  void SetUp() override {
    key = SigningKey::BuildKey();
    if (!key) GTEST_SKIP() << "this build was given its trusted key; tokens cannot be signed here";
  }
  std::string Mint(const std::string& header, const std::string& claims) const {
    return Testing::MintToken(*key, header, claims);
  }
  std::string Mint(const Claims& claims) const { return Mint(Header(), claims.Text()); }
  // Signed over exactly the given signing input.
  std::string SignedInput(const std::string& input) const { return input + "." + B64(key->SignRaw(input)); }

  SignedCommandCheck Check(const std::string& token, const Host& envelopeHost = ThisHost(),
                           std::int64_t now = kNow) const {
    return CheckSignedCommand(CommandMessage(TokenPayload(token), envelopeHost), keys, Binding(now));
  }

  std::shared_ptr<SigningKey> key;
  TrustedKeySet keys = TrustedKeySet::ForThisBuild();
};

TEST_F(SignedCommandTest, AGoodTokenIsVerifiedAndItsCommandValidated) {
  const SignedCommandCheck check = Check(Mint(Claims{}));
  // Has to be an ASSERT, since the lines below dereference parsed. On failure the code and message
  // tell which rule refused the token.
  ASSERT_TRUE(check.parsed.has_value()) << check.code << " " << check.message;
  EXPECT_TRUE(check.verified);
  EXPECT_EQ(check.keyId, kKid);
  EXPECT_EQ(check.code, "");
  EXPECT_EQ(check.parsed->commandId, kCommandId);
  EXPECT_EQ(check.parsed->kind, "undo");
  EXPECT_EQ(check.parsed->targetCommandId, kTargetId);
  EXPECT_EQ(check.parsed->payload.Type(), JsonType::Null);
  EXPECT_EQ(check.planId, "plan-1");
}

TEST_F(SignedCommandTest, TheVerdictOfAGoodTokenNamesTheKeyAndCarriesTheCommand) {
  // VerifyCommandToken gets no Message, so the envelope's host and document have to be put into
  // the binding by hand.
  TokenBinding binding = Binding();
  binding.envelopeHost = ThisHost();
  binding.envelopeDocumentId = kDocumentId;
  const TokenVerdict verdict = VerifyCommandToken(TokenPayload(Mint(Claims{})), keys, binding);
  EXPECT_EQ(verdict.reasonCode, "");
  // The success sentence has no "nothing ran" ending; RefuseToken is what adds that to refusals.
  EXPECT_EQ(verdict.message, "verified with key " + kKid);
  EXPECT_EQ(verdict.keyId, kKid);
  EXPECT_EQ(verdict.command.MemberOrNull("commandId").Text(), kCommandId);
}

// Walks the token rules in the order they are applied. A token that breaks several rules must be
// refused by the earliest, so a reordering in the checker shows up here as a wrong sentence.
TEST_F(SignedCommandTest, EachTokenRuleRefusesWithItsCodeAndSentence) {
  const std::string good = Mint(Claims{});
  // Everything before the last dot, header and payload, is what a signature covers, while
  // headerPart stops at the first dot. Cases combine these pieces to replace one part and leave
  // the ones before it valid.
  const std::string goodInput = good.substr(0, good.rfind('.'));
  const std::string headerPart = good.substr(0, good.find('.'));
  // What UNKNOWN_KEY sentences put in brackets: the key ids the build trusts, here a single one.
  const std::string summary = "trusted: " + kKid;
  // Gives each case its own copy of the default claims, so a change cannot leak into the next
  // case.
  auto with = [](auto change) {
    Claims c;
    change(c);
    return c;
  };
  // Long enough to be cut in the message: 68 characters are kept and the 12 of the truncation mark
  // bring it to 80.
  const std::string longKid(200, 'k');

  // Some cases exist to pin the order. The HS256 header with typ JWT breaks rules 9 and 10 and
  // must report the typ. The token issued at 700 and ending at 1601 passes both clock rules, since
  // 1000 is below 1901 and 700 is below 1300, so its 901 s lifetime is what refuses it.
  const struct {
    // The leading number is the rule the case belongs to. It is used just as a label when an
    // expectation fails.
    const char* rule;
    // Up to rule 11 the stub parts abc and def are enough, because the header and kid are judged
    // before the payload or signature is decoded. From rule 14 on the token must be signed for
    // real, by Mint or SignedInput, or it would stop at BAD_SIGNATURE. The DER case is refused for
    // its length, before any signature is verified.
    std::string token;
    // Many rules share MALFORMED, so the code alone does not show which one fired; the message
    // does.
    std::string code;
    // Written without the common ending, which the loop adds. Parser offsets count bytes from 0:
    // the payload that breaks off after its colon is 5 bytes long and ends at offset 5, and in the
    // UTF-8 case the bad byte follows six ASCII bytes, so it is at offset 6.
    std::string message;
  } cases[] = {
      {"3: two parts", "abc.def", "MALFORMED", "the token must have exactly three parts"},
      {"3: four parts", good + ".x", "MALFORMED", "the token must have exactly three parts"},
      {"3: no dot", "abcdef", "MALFORMED", "the token must have exactly three parts"},
      {"4: empty header", "." + good.substr(good.find('.') + 1), "MALFORMED", "the token's header and payload must not be empty"},
      {"4: empty payload", headerPart + "..sig", "MALFORMED", "the token's header and payload must not be empty"},
      {"5: padding", headerPart + "=.abc.def", "MALFORMED", "the token's parts must be base64url without padding"},
      {"5: plus", headerPart + ".a+c.def", "MALFORMED", "the token's parts must be base64url without padding"},
      {"5: slash in signature", goodInput + ".ab/c", "MALFORMED", "the token's parts must be base64url without padding"},
      {"6: header of 1 character", "A.abc.def", "MALFORMED", "the token's header is not base64url"},
      {"7: header not JSON", B64("not json") + ".abc.def", "MALFORMED", "the token's header is not a JSON object"},
      {"7: header an array", B64("[]") + ".abc.def", "MALFORMED", "the token's header is not a JSON object"},
      {"7: header deeper than 4", B64(R"({"alg":[[[[1]]]],"kid":"k","typ":"t"})") + ".abc.def", "MALFORMED",
       "the token's header is not a JSON object"},
      {"8: fourth member", B64(R"({"alg":"ES256","kid":"k","typ":"kvn-cad+jws","x5u":"u"})") + ".abc.def", "MALFORMED",
       "the token's header: unexpected key x5u"},
      {"8: missing kid", B64(R"({"alg":"ES256","typ":"kvn-cad+jws"})") + ".abc.def", "MALFORMED",
       "the token's header: missing kid"},
      {"8: duplicate alg", B64(R"({"alg":"ES256","alg":"ES256","kid":"k","typ":"kvn-cad+jws"})") + ".abc.def",
       "MALFORMED", "the token's header: duplicate key alg"},
      {"9: typ before alg", B64(R"({"alg":"HS256","kid":"k","typ":"JWT"})") + ".abc.def", "MALFORMED",
       "the token's typ must be kvn-cad+jws"},
      {"9: typ not a string", B64(R"({"alg":"ES256","kid":"k","typ":1})") + ".abc.def", "MALFORMED",
       "the token's typ must be kvn-cad+jws"},
      {"10: alg", B64(R"({"alg":"ES384","kid":"k","typ":"kvn-cad+jws"})") + ".abc.def", "BAD_ALG",
       "the token's alg must be ES256"},
      {"10: alg none", B64(R"({"alg":"none","kid":"k","typ":"kvn-cad+jws"})") + ".abc.def", "BAD_ALG",
       "the token's alg must be ES256"},
      {"11: unknown kid", B64(Header("\"prod-ffffffffffffffff\"")) + ".abc.def", "UNKNOWN_KEY",
       "the token's kid prod-ffffffffffffffff is not trusted by this build (" + summary + ")"},
      {"11: kid in another case", B64(Header("\"" + std::string("PROD") + kKid.substr(4) + "\"")) + ".abc.def",
       "UNKNOWN_KEY", "the token's kid PROD" + kKid.substr(4) + " is not trusted by this build (" + summary + ")"},
      {"11: long kid", B64(Header("\"" + longKid + "\"")) + ".abc.def", "UNKNOWN_KEY",
       "the token's kid " + std::string(68, 'k') + "…[truncated] is not trusted by this build (" + summary + ")"},
      {"11: kid not a string", B64(Header("7")) + ".abc.def", "UNKNOWN_KEY",
       "the token's kid (not a string) is not trusted by this build (" + summary + ")"},
      {"12: empty signature", goodInput + ".", "BAD_SIGNATURE", "the token's signature must be 64 bytes (r||s)"},
      {"12: 63 bytes", goodInput + "." + B64(std::string(63, 'x')), "BAD_SIGNATURE",
       "the token's signature must be 64 bytes (r||s)"},
      {"12: not decodable", goodInput + ".A", "BAD_SIGNATURE", "the token's signature must be 64 bytes (r||s)"},
      {"13: other bytes", goodInput + "." + B64(std::string(64, 'x')), "BAD_SIGNATURE",
       "the token's signature does not verify with key " + kKid},
      {"13: signed over padded parts", goodInput + "." + B64(key->SignRaw(goodInput + "=")), "BAD_SIGNATURE",
       "the token's signature does not verify with key " + kKid},
      {"13: signed over the decoded texts", goodInput + "." + B64(key->SignRaw(Header() + "." + Claims{}.Text())),
       "BAD_SIGNATURE", "the token's signature does not verify with key " + kKid},
      {"13: DER signature", goodInput + "." + B64(Testing::RawToDer(key->SignRaw(goodInput))), "BAD_SIGNATURE",
       "the token's signature must be 64 bytes (r||s)"},
      {"14: payload not base64url", SignedInput(headerPart + ".A"), "MALFORMED", "the token's payload is not base64url"},
      {"15: payload not JSON", SignedInput(headerPart + "." + B64("{\"v\":")), "MALFORMED",
       "the token's payload is not a UTF-8 JSON object (unexpected end at offset 5)"},
      {"15: payload not UTF-8", SignedInput(headerPart + "." + B64("{\"v\":\"\xff\"}")), "MALFORMED",
       "the token's payload is not a UTF-8 JSON object (invalid UTF-8 at offset 6)"},
      {"15: payload an array", SignedInput(headerPart + "." + B64("[1]")), "MALFORMED",
       "the token's payload is not a UTF-8 JSON object"},
      {"16: extra claim", Mint(with([](Claims& c) { c.extra = R"(,"nbf":1)"; })), "MALFORMED",
       "the token's payload: unexpected key nbf"},
      {"16: missing claims", SignedInput(headerPart + "." + B64(R"({"v":1,"typ":"cad.command"})")), "MALFORMED",
       "the token's payload: missing iat, exp, host, document, command"},
      {"17: v 2", Mint(with([](Claims& c) { c.v = "2"; })), "MALFORMED", "the token's payload v must be 1"},
      {"17: v text", Mint(with([](Claims& c) { c.v = "\"1\""; })), "MALFORMED", "the token's payload v must be 1"},
      {"17: v 1.0", Mint(with([](Claims& c) { c.v = "1.0"; })), "MALFORMED", "the token's payload v must be 1"},
      {"18: typ", Mint(with([](Claims& c) { c.typ = R"("cad.hello")"; })), "MALFORMED",
       "the token's payload typ must be cad.command"},
      {"19: iat text", Mint(with([](Claims& c) { c.iat = R"("900")"; })), "MALFORMED",
       "the token's iat and exp must be integers"},
      {"19: exp fraction", Mint(with([](Claims& c) { c.exp = "960.5"; })), "MALFORMED",
       "the token's iat and exp must be integers"},
      {"20: host not an object", Mint(with([](Claims& c) { c.host = R"("archicad")"; })), "MALFORMED",
       "the token's host must be exactly {kind, bridgeInstanceId, sessionId}"},
      {"20: host without session", Mint(with([](Claims& c) { c.host = R"({"kind":"archicad","bridgeInstanceId":"b"})"; })),
       "MALFORMED", "the token's host must be exactly {kind, bridgeInstanceId, sessionId}"},
      {"21: host value a number",
       Mint(with([](Claims& c) { c.host = R"({"kind":"archicad","bridgeInstanceId":1,"sessionId":"s"})"; })),
       "MALFORMED", "the token's host values must be strings"},
      {"22: document with revision",
       Mint(with([](Claims& c) { c.document = R"({"id":"d","revision":"r0a1b2c3d-4"})"; })), "MALFORMED",
       "the token's document must be exactly {id}"},
      {"23: document id a number", Mint(with([](Claims& c) { c.document = R"({"id":5})"; })), "MALFORMED",
       "the token's document id must be a string"},
      {"24: command not an object", Mint(with([](Claims& c) { c.command = "[]"; })), "MALFORMED",
       "the token's command must be an object with a non-empty commandId"},
      {"24: empty commandId", Mint(with([](Claims& c) { c.command = R"({"commandId":""})"; })), "MALFORMED",
       "the token's command must be an object with a non-empty commandId"},
      {"24: commandId a number", Mint(with([](Claims& c) { c.command = R"({"commandId":1})"; })), "MALFORMED",
       "the token's command must be an object with a non-empty commandId"},
      {"25: expired", Mint(with([](Claims& c) { c.iat = "600"; c.exp = "699"; })), "EXPIRED",
       "the token expired at 1970-01-01T00:11:39.000Z (host time 1970-01-01T00:16:40.000Z)"},
      {"26: issued too late", Mint(with([](Claims& c) { c.iat = "1301"; c.exp = "1400"; })), "NOT_YET_VALID",
       "the token was issued at 1970-01-01T00:21:41.000Z, after the host time 1970-01-01T00:16:40.000Z"},
      {"27: zero lifetime", Mint(with([](Claims& c) { c.iat = "900"; c.exp = "900"; })), "MALFORMED",
       "the token's lifetime exp - iat must be 1-900 s"},
      {"27: negative lifetime", Mint(with([](Claims& c) { c.iat = "950"; c.exp = "900"; })), "MALFORMED",
       "the token's lifetime exp - iat must be 1-900 s"},
      {"27: 901 s", Mint(with([](Claims& c) { c.iat = "700"; c.exp = "1601"; })), "MALFORMED",
       "the token's lifetime exp - iat must be 1-900 s"},
      {"27: widest range", Mint(with([](Claims& c) { c.iat = "-99999999999999999"; c.exp = "999999999999999999"; })),
       "MALFORMED", "the token's lifetime exp - iat must be 1-900 s"},
      {"28: other session",
       Mint(with([](Claims& c) { c.host = R"({"kind":"archicad","bridgeInstanceId":"bridge-1","sessionId":"s-2"})"; })),
       "BINDING", "the token is bound to another host, bridge instance or session than the envelope names"},
      {"28: other palette",
       Mint(with([](Claims& c) { c.host = R"({"kind":"archicad","bridgeInstanceId":"bridge-2","sessionId":"session-1"})"; })),
       "BINDING", "the token is bound to another host, bridge instance or session than the envelope names"},
      {"29: other document", Mint(with([](Claims& c) { c.document = R"({"id":"archicad-other"})"; })), "BINDING",
       "the token is bound to another document than the envelope names"},
  };
  // Each token is checked in the default envelope at kNow, so the token is the one thing that
  // differs between cases.
  for (const auto& c : cases) {
    const SignedCommandCheck check = Check(c.token);
    EXPECT_FALSE(check.parsed.has_value()) << c.rule;
    // Stays false even from rule 14 on, where the signature itself matched: verified means that
    // the whole token passed, and keyId is held back in the same way.
    EXPECT_FALSE(check.verified) << c.rule;
    EXPECT_EQ(check.keyId, "") << c.rule;
    EXPECT_EQ(check.code, c.code) << c.rule;
    EXPECT_EQ(check.message, c.message + "; nothing ran") << c.rule;
    // The id and type come from the envelope, so a refusal can be matched to its message even when
    // the token is unreadable.
    EXPECT_EQ(check.id, "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b") << c.rule;
    EXPECT_EQ(check.type, "cad.command") << c.rule;
  }
}

// These payloads are refused before token parsing starts, with the code UNSIGNED. A wrong set of
// members gives the first sentence; the right member with an unusable value gives the second.
TEST_F(SignedCommandTest, ThePayloadMustHoldOnlyANonEmptyToken) {
  const std::string sentence1 =
      "a cad.command payload must be exactly {\"token\": \"<signed command>\"} (signed commands v1); nothing ran";
  const std::string sentence2 = "payload.token must be a non-empty string; nothing ran";
  // The token in this payload is a good one, so the extra member alone causes the refusal.
  JsonValue two = TokenPayload(Mint(Claims{}));
  two.Set("extra", JsonValue::MakeInt(1));
  const struct {
    const char* what;
    JsonValue payload;
    std::string message;
  } cases[] = {
      {"second member", two, sentence1},
      {"empty object", JsonValue::MakeObject(), sentence1},
      {"not an object", JsonValue::MakeString("t"), sentence1},
      {"token a number", JsonValue::MakeObject().Set("token", JsonValue::MakeInt(5)), sentence2},
      {"token empty", TokenPayload(""), sentence2},
  };
  for (const auto& c : cases) {
    const SignedCommandCheck check = CheckSignedCommand(CommandMessage(c.payload), keys, Binding());
    EXPECT_EQ(check.code, "UNSIGNED") << c.what;
    EXPECT_EQ(check.message, c.message) << c.what;
  }
}

// The accepting side of limits whose refusing side is in the rule table: 699, 1301, 0 s and 901 s
// fail there, while 700, 1300, 1 s and 900 s pass here.
TEST_F(SignedCommandTest, ClockRulesAllowFiveMinutesEitherWayAndLifetimesUpTo900Seconds) {
  auto token = [&](const char* iat, const char* exp) {
    Claims c;
    c.iat = iat;
    c.exp = exp;
    return Mint(c);
  };
  EXPECT_TRUE(Check(token("600", "700")).verified);    // 1000 is not greater than 700 + 300
  EXPECT_TRUE(Check(token("1300", "1400")).verified);  // 1300 is not greater than 1000 + 300
  EXPECT_TRUE(Check(token("100", "1000")).verified);   // a lifetime of exactly 900 s
  EXPECT_TRUE(Check(token("999", "1000")).verified);   // and of 1 s
}

// Both extreme tokens last 999 s, which also breaks the 900 s limit. They must still report the
// clock code, because the clock rules come before the lifetime rule.
TEST_F(SignedCommandTest, ExtremeTimesNeitherOverflowNorPass) {
  Claims late;
  late.iat = "999999999999999000";  // the largest integers the reader keeps exact
  late.exp = "999999999999999999";
  const SignedCommandCheck notYet = Check(Mint(late));
  EXPECT_EQ(notYet.code, "NOT_YET_VALID");

  Claims early;
  early.iat = "-99999999999999999";
  early.exp = "-99999999999999000";
  EXPECT_EQ(Check(Mint(early)).code, "EXPIRED");
  // With the largest possible now, adding 300 to it would overflow. Expiry is decided first and
  // can be computed from the token's side, as 960 + 300.
  EXPECT_EQ(Check(Mint(Claims{}), ThisHost(), std::numeric_limits<std::int64_t>::max()).code, "EXPIRED");
}

TEST_F(SignedCommandTest, HostKindAndBridgeInstanceAreCheckedAfterTheEnvelopeBinding) {
  // A token for a revit host in an envelope that names the same revit host passes the envelope
  // binding and is refused for the host kind.
  Claims revit;
  revit.host = R"({"kind":"revit","bridgeInstanceId":"bridge-1","sessionId":"session-1"})";
  // The envelope has to repeat the token's host. With the default envelope the session comparison
  // would refuse first, with a different sentence under the same BINDING code.
  const SignedCommandCheck forRevit = Check(Mint(revit), Host{"revit", "bridge-1", "session-1"});
  EXPECT_EQ(forRevit.code, "BINDING");
  EXPECT_EQ(forRevit.message, "the token is for host revit, this is archicad; nothing ran");

  // A token for another palette, in an envelope that repeats the token's host.
  Claims other;
  other.host = R"({"kind":"archicad","bridgeInstanceId":"bridge-2","sessionId":"session-1"})";
  const SignedCommandCheck forOther = Check(Mint(other), Host{"archicad", "bridge-2", "session-1"});
  EXPECT_EQ(forOther.code, "BINDING");
  EXPECT_EQ(forOther.message,
            "the token is bound to another bridge instance (another ARCHICAD process or palette); nothing ran");

  // A long host kind is quoted cut to 40 units.
  Claims longKind;
  // The cut counts the truncation mark: 28 letters, one ellipsis and the 11 characters of
  // [truncated] make 40.
  const std::string kind(50, 'q');
  longKind.host = R"({"kind":")" + kind + R"(","bridgeInstanceId":"bridge-1","sessionId":"session-1"})";
  EXPECT_EQ(Check(Mint(longKind), Host{kind, "bridge-1", "session-1"}).message,
            "the token is for host " + std::string(28, 'q') + "…[truncated], this is archicad; nothing ran");
}

// An unset expectation must refuse and not act as a wildcard. The binding is built anew for the
// second case so that just one field is empty at a time.
TEST_F(SignedCommandTest, AnEmptyBindingBindsNothing) {
  TokenBinding binding = Binding();
  binding.hostKind.clear();
  EXPECT_EQ(CheckSignedCommand(CommandMessage(TokenPayload(Mint(Claims{}))), keys, binding).code, "BINDING");
  binding = Binding();
  binding.bridgeInstanceId.clear();
  EXPECT_EQ(CheckSignedCommand(CommandMessage(TokenPayload(Mint(Claims{}))), keys, binding).code, "BINDING");
  Message noDocument = CommandMessage(TokenPayload(Mint(Claims{})));
  // With no document in the envelope there is nothing to match the token's document id, which
  // counts as a mismatch.
  noDocument.document.reset();
  EXPECT_EQ(CheckSignedCommand(noDocument, keys, Binding()).message,
            "the token is bound to another document than the envelope names; nothing ran");
}

// The token ended at 2, far more than 300 s before kNow. parsed is empty on a refusal, so the
// command's id, kind and plan are reported through fields of the check itself, which lets a
// refusal be tied to its command.
TEST_F(SignedCommandTest, ARefusalNamesTheCommandFromTheUnverifiedPayload) {
  Claims expired;
  expired.iat = "1";
  expired.exp = "2";
  const SignedCommandCheck check = Check(Mint(expired));
  EXPECT_EQ(check.code, "EXPIRED");
  EXPECT_EQ(check.commandId, kCommandId);
  EXPECT_EQ(check.kind, "undo");
  EXPECT_EQ(check.planId, "plan-1");
}

// The token is properly signed, yet the kid lookup fails before the signature matters. The reason
// given to Empty is quoted after "no trusted key:", where a filled set lists its key ids.
TEST_F(SignedCommandTest, AnEmptyKeySetRefusesEveryTokenAsUnknown) {
  const TrustedKeySet none = TrustedKeySet::Empty("no usable production key compiled in (only a production build carries "
                                                  "the production KMS key)");
  const SignedCommandCheck check = CheckSignedCommand(CommandMessage(TokenPayload(Mint(Claims{}))), none, Binding());
  EXPECT_EQ(check.code, "UNKNOWN_KEY");
  EXPECT_EQ(check.message, "the token's kid " + kKid +
                               " is not trusted by this build (no trusted key: no usable production key compiled in "
                               "(only a production build carries the production KMS key)); nothing ran");
}

// Separates the two stages. The command has a non-empty commandId, so the token rules pass and
// verified and keyId are set; then command validation rejects the empty target. That message comes
// from validation and lacks the "nothing ran" ending.
TEST_F(SignedCommandTest, AVerifiedTokenWithABadCommandIsRefusedByValidation) {
  Claims bad;
  bad.command = R"({"commandId":")" + kCommandId + R"(","planId":null,"stepId":null,"kind":"undo","target":{},"summary":"x"})";
  const SignedCommandCheck check = Check(Mint(bad));
  EXPECT_TRUE(check.verified);
  EXPECT_EQ(check.keyId, kKid);
  EXPECT_FALSE(check.parsed.has_value());
  EXPECT_EQ(check.code, "INVALID_REQUEST");
  EXPECT_EQ(check.message, "payload.target must be exactly {commandId} or {planId}");
  EXPECT_EQ(check.commandId, kCommandId);
  EXPECT_EQ(check.kind, "undo");
}

// The payload holds a good token, so the empty commandId shows that it was not looked at, unlike
// in a refused cad.command.
TEST_F(SignedCommandTest, AnotherMessageTypeIsRefusedWithoutReadingItsPayload) {
  Message hello = CommandMessage(TokenPayload(Mint(Claims{})));
  hello.type = "cad.hello";
  const SignedCommandCheck check = CheckSignedCommand(hello, keys, Binding());
  EXPECT_EQ(check.code, "UNSIGNED");
  EXPECT_EQ(check.message, "not a cad.command; nothing ran");
  EXPECT_EQ(check.type, "cad.hello");
  EXPECT_EQ(check.commandId, "");
  EXPECT_FALSE(check.verified);
}

// Uses no fixture and signs nothing, so it runs even in a build without a private key.
TEST(RefuseToken, AppendsNothingRan) {
  const TokenVerdict verdict = RefuseToken("MALFORMED", "why");
  EXPECT_EQ(verdict.reasonCode, "MALFORMED");
  EXPECT_EQ(verdict.message, "why; nothing ran");
  EXPECT_EQ(verdict.keyId, "");
  EXPECT_EQ(verdict.command.Type(), JsonType::Null);
}

}  // namespace
}  // namespace Korvane::CadV2
