/*
 * Decides whether a cad.command may go on, and hands over the command that its token carries.
 * CheckSignedCommand fills a copy of the caller's binding from the message and gives it to
 * VerifyCommandToken, which takes the token through shape, header, key, signature, claims, times
 * and binding. A verdict with an empty reasonCode means acceptance; ValidateCommand then receives
 * the object from inside the signed payload. The claims are decoded after the signature has
 * verified, so the order of those steps is part of the check.
 */
#include "Protocol/SignedCommand.h"

#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Protocol/EnvelopeFields.h"
#include "Protocol/Es256.h"
#include "Protocol/ParseMessage.h"
#include "Protocol/ValidateCommand.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Korvane::CadV2 {
namespace {

// Allowed at both ends of the lifetime. With exp 1000 a host time of 1300 still passes and 1301 is
// expired; with host time 1000 an iat of 1300 passes and 1301 is not yet valid.
constexpr std::int64_t kClockSkewSeconds = 300;
// Limit on exp - iat, unsigned to match the unsigned difference it is compared with: 900 passes,
// 901 is refused. The refusal text spells 900 out on its own, so the two must change together.
constexpr std::uint64_t kMaxLifetimeSeconds = 900;

bool IsBase64UrlChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// True for an empty part: the caller refuses an empty header or payload beforehand, and an empty
// signature fails the later 64-byte test.
bool AllBase64Url(std::string_view part) {
  for (char c : part) {
    if (!IsBase64UrlChar(c)) return false;
  }
  return true;
}

// a > b + c for a small positive c, without overflow.
bool GreaterThanSum(std::int64_t a, std::int64_t b, std::int64_t c) {
  // When b + c would pass the largest 64-bit value, no a can exceed the sum, so false is the right
  // answer. The subtraction itself cannot overflow as long as c is not negative.
  if (b > std::numeric_limits<std::int64_t>::max() - c) return false;
  return a > b + c;
}

// Seconds as wire time, held to the whole seconds that 64-bit ticks can carry.
std::string FormatSeconds(std::int64_t seconds) {
  // The divisions round toward zero, so either bound multiplied back by kTicksPerSecond still fits
  // in 64 bits. The clamp has to come before the multiplication, since exp and iat may be any
  // 64-bit integer the token states.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kTicksPerSecond;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / kTicksPerSecond;
  return FormatRfc3339(std::clamp(seconds, kMin, kMax) * kTicksPerSecond);
}

bool AllStringMembers(const JsonValue& object) {
  for (const JsonMember& member : object.Members()) {
    if (!member.Value().IsString()) return false;
  }
  return true;
}

}  // namespace

// The code passed in must not be empty, because CheckSignedCommand takes an empty reasonCode as
// acceptance. keyId and command stay at their defaults.
TokenVerdict RefuseToken(const std::string& code, const std::string& message) {
  TokenVerdict verdict;
  verdict.reasonCode = code;
  verdict.message = message + "; nothing ran";
  return verdict;
}

// Where a token breaks several rules, the order settles the reason code: an expired token made for
// another host is reported as expired, since the times are tested before the binding.
TokenVerdict VerifyCommandToken(const JsonValue& payload, const TrustedKeySet& keys, const TokenBinding& binding) {
  // The size test comes before Members()[0], which would not exist in an empty object. A second
  // member beside token is refused, so no unsigned field can travel along with the signed text.
  if (!payload.IsObject() || payload.Members().size() != 1 || payload.Members()[0].Key() != "token") {
    return RefuseToken(Reason::kUnsigned,
                       "a cad.command payload must be exactly {\"token\": \"<signed command>\"} (signed commands v1)");
  }
  const JsonValue& tokenValue = payload.Members()[0].Value();
  if (!tokenValue.IsString() || tokenValue.Text().empty()) {
    return RefuseToken(Reason::kUnsigned, "payload.token must be a non-empty string");
  }
  const std::string_view token = tokenValue.Text();

  const std::size_t firstDot = token.find('.');
  // A missing first dot is carried over as npos, so one test below covers no dot and one dot. For
  // "a.b.c" the dots are at 1 and 3 and no third is found; "a.b.c.d" has another at 5 and is
  // refused.
  const std::size_t secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
  if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
    return RefuseToken(Reason::kMalformed, "the token must have exactly three parts");
  }
  const std::string_view headerPart = token.substr(0, firstDot);
  const std::string_view payloadPart = token.substr(firstDot + 1, secondDot - firstDot - 1);
  const std::string_view signaturePart = token.substr(secondDot + 1);
  if (headerPart.empty() || payloadPart.empty()) {
    return RefuseToken(Reason::kMalformed, "the token's header and payload must not be empty");
  }
  if (!AllBase64Url(headerPart) || !AllBase64Url(payloadPart) || !AllBase64Url(signaturePart)) {
    return RefuseToken(Reason::kMalformed, "the token's parts must be base64url without padding");
  }

  std::vector<std::uint8_t> headerBytes;
  if (!Base64UrlDecode(headerPart, headerBytes)) {
    return RefuseToken(Reason::kMalformed, "the token's header is not base64url");
  }
  const JsonParseResult header = ParseJson(std::string(headerBytes.begin(), headerBytes.end()), 4, false);
  if (!header.ok || !header.value.IsObject()) {
    return RefuseToken(Reason::kMalformed, "the token's header is not a JSON object");
  }
  std::string error;
  // No header field beyond alg, kid and typ is admitted, so a token cannot bring its own key or
  // ask for an extension that this code would ignore.
  if (!CheckExactKeys(header.value, {"alg", "kid", "typ"}, error)) {
    return RefuseToken(Reason::kMalformed, "the token's header: " + error);
  }
  const JsonValue& typ = header.value.MemberOrNull("typ");
  if (!typ.IsString() || typ.Text() != "kvn-cad+jws") {
    return RefuseToken(Reason::kMalformed, std::string("the token's typ must be ") + "kvn-cad+jws");
  }
  // The algorithm is fixed before any key is looked up; the token's alg has to agree with it and
  // does not select anything.
  const JsonValue& alg = header.value.MemberOrNull("alg");
  if (!alg.IsString() || alg.Text() != "ES256") {
    return RefuseToken(Reason::kBadAlg, std::string("the token's alg must be ") + "ES256");
  }
  const JsonValue& kid = header.value.MemberOrNull("kid");
  // A kid that is not a string takes the same path as an unknown id: both leave key null.
  const TrustedKey* key = kid.IsString() ? keys.Find(std::string(kid.Text())) : nullptr;
  if (key == nullptr) {
    // The kid is still unverified text here, so it is cut before it enters the message.
    const std::string quoted = kid.IsString() ? CutText(kid.Text(), 80) : "(not a string)";
    // Build and Empty both fill the summary; the substitute text serves a default-constructed set.
    const std::string summary = keys.Summary().empty() ? "no trusted key" : keys.Summary();
    return RefuseToken(Reason::kUnknownKey,
                       "the token's kid " + quoted + " is not trusted by this build (" + summary + ")");
  }

  std::vector<std::uint8_t> signature;
  // ES256 in a JWS carries r and s as two raw 32-byte numbers, not as DER, hence the fixed size.
  // An empty signature part is refused here too, as a bad signature and not as a malformed token.
  if (!Base64UrlDecode(signaturePart, signature) || signature.size() != 64) {
    return RefuseToken(Reason::kBadSignature, "the token's signature must be 64 bytes (r||s)");
  }
  // The signing input is the token's own text up to its second '.', never a re-encoding.
  if (!VerifyEs256(key->x, key->y, token.substr(0, secondDot), signature)) {
    return RefuseToken(Reason::kBadSignature, "the token's signature does not verify with key " + key->keyId);
  }

  // From here on the text is covered by the verified signature. The failures that follow therefore
  // concern what the key holder signed.
  std::vector<std::uint8_t> payloadBytes;
  if (!Base64UrlDecode(payloadPart, payloadBytes)) {
    return RefuseToken(Reason::kMalformed, "the token's payload is not base64url");
  }
  const JsonParseResult claims = ParseJson(std::string(payloadBytes.begin(), payloadBytes.end()), 32, false);
  if (!claims.ok) {
    return RefuseToken(Reason::kMalformed,
                       "the token's payload is not a UTF-8 JSON object (" + CutText(claims.error, 120) + ")");
  }
  if (!claims.value.IsObject()) {
    return RefuseToken(Reason::kMalformed, "the token's payload is not a UTF-8 JSON object");
  }
  const JsonValue& c = claims.value;
  if (!CheckExactKeys(c, {"v", "typ", "iat", "exp", "host", "document", "command"}, error)) {
    return RefuseToken(Reason::kMalformed, "the token's payload: " + error);
  }
  std::int64_t v = 0;
  if (!c.MemberOrNull("v").GetInt64(v) || v != 1) {
    return RefuseToken(Reason::kMalformed, "the token's payload v must be 1");
  }
  const JsonValue& claimTyp = c.MemberOrNull("typ");
  if (!claimTyp.IsString() || claimTyp.Text() != "cad.command") {
    return RefuseToken(Reason::kMalformed, std::string("the token's payload typ must be ") + "cad.command");
  }
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  if (!c.MemberOrNull("iat").GetInt64(iat) || !c.MemberOrNull("exp").GetInt64(exp)) {
    return RefuseToken(Reason::kMalformed, "the token's iat and exp must be integers");
  }
  const JsonValue& host = c.MemberOrNull("host");
  if (!host.IsObject() || !CheckExactKeys(host, {"kind", "bridgeInstanceId", "sessionId"}, error)) {
    return RefuseToken(Reason::kMalformed, "the token's host must be exactly {kind, bridgeInstanceId, sessionId}");
  }
  if (!AllStringMembers(host)) return RefuseToken(Reason::kMalformed, "the token's host values must be strings");
  const JsonValue& document = c.MemberOrNull("document");
  if (!document.IsObject() || !CheckExactKeys(document, {"id"}, error)) {
    return RefuseToken(Reason::kMalformed, "the token's document must be exactly {id}");
  }
  const JsonValue& documentId = document.MemberOrNull("id");
  if (!documentId.IsString()) return RefuseToken(Reason::kMalformed, "the token's document id must be a string");
  // Only the command's identity is tested here, ahead of the times and the binding. Its kind, keys
  // and values are left to ValidateCommand.
  const JsonValue& command = c.MemberOrNull("command");
  const JsonValue& commandId = command.MemberOrNull("commandId");
  if (!command.IsObject() || !commandId.IsString() || commandId.Text().empty()) {
    return RefuseToken(Reason::kMalformed, "the token's command must be an object with a non-empty commandId");
  }

  if (GreaterThanSum(binding.hostTimeSeconds, exp, kClockSkewSeconds)) {
    return RefuseToken(Reason::kExpired, "the token expired at " + FormatSeconds(exp) + " (host time " +
                                             FormatSeconds(binding.hostTimeSeconds) + ")");
  }
  if (GreaterThanSum(iat, binding.hostTimeSeconds, kClockSkewSeconds)) {
    return RefuseToken(Reason::kNotYetValid, "the token was issued at " + FormatSeconds(iat) +
                                                 ", after the host time " + FormatSeconds(binding.hostTimeSeconds));
  }
  // exp > iat makes the unsigned difference exact, whatever the magnitudes.
  if (exp <= iat || static_cast<std::uint64_t>(exp) - static_cast<std::uint64_t>(iat) > kMaxLifetimeSeconds) {
    return RefuseToken(Reason::kMalformed, std::string("the token's lifetime exp - iat must be 1-") + "900" + " s");
  }

  // The binding is compared in two rounds: first the token against what the envelope names, then
  // the token against this live host. The session takes part in the first round alone, because
  // TokenBinding holds no live session id.
  const std::string_view tokenKind = host.MemberOrNull("kind").Text();
  const std::string_view tokenBridge = host.MemberOrNull("bridgeInstanceId").Text();
  const std::string_view tokenSession = host.MemberOrNull("sessionId").Text();
  if (!binding.envelopeHost.has_value() || binding.envelopeHost->kind != tokenKind ||
      binding.envelopeHost->bridgeInstanceId != tokenBridge || binding.envelopeHost->sessionId != tokenSession) {
    return RefuseToken(Reason::kBinding,
                       "the token is bound to another host, bridge instance or session than the envelope names");
  }
  if (!TextEquals(documentId.Text(), binding.envelopeDocumentId)) {
    return RefuseToken(Reason::kBinding, "the token is bound to another document than the envelope names");
  }
  // The empty test matters when the caller left hostKind unset: a token with an empty kind would
  // otherwise compare equal. The bridge instance below is guarded in the same way.
  if (binding.hostKind.empty() || binding.hostKind != tokenKind) {
    return RefuseToken(Reason::kBinding,
                       "the token is for host " + CutText(tokenKind, 40) + ", this is " + binding.hostKind);
  }
  if (binding.bridgeInstanceId.empty() || binding.bridgeInstanceId != tokenBridge) {
    return RefuseToken(Reason::kBinding,
                       "the token is bound to another bridge instance (another ARCHICAD process or palette)");
  }

  // reasonCode stays empty, which is what marks this verdict as verified.
  TokenVerdict verdict;
  verdict.message = "verified with key " + key->keyId;
  verdict.keyId = key->keyId;
  // command refers into claims, which ends with this function, so the verdict takes a JsonValue of
  // its own.
  verdict.command = command;
  return verdict;
}

// verified tells about the token alone. A caller must also look at the ParseResult part before it
// runs anything, since a well-signed command can still be invalid.
SignedCommandCheck CheckSignedCommand(const Message& message, const TrustedKeySet& keys, const TokenBinding& binding) {
  SignedCommandCheck result;
  TokenBinding bound = binding;
  bound.envelopeHost = message.host;
  // Whatever the caller put into the two envelope members is overwritten; the reset keeps an old
  // document id from standing in for a message that names no document.
  bound.envelopeDocumentId.reset();
  if (message.document.has_value()) bound.envelopeDocumentId = message.document->id;

  const bool isCommand = message.type == "cad.command";
  TokenVerdict verdict;
  if (!isCommand) {
    verdict.reasonCode = Reason::kUnsigned;
    verdict.message = "not a cad.command; nothing ran";
  } else {
    verdict = VerifyCommandToken(message.payload, keys, bound);
  }

  if (!verdict.reasonCode.empty()) {
    result.code = verdict.reasonCode;
    result.message = verdict.message;
    result.id = message.id;
    result.type = message.type;
    // Another type's payload is never read; a command's unverified payload only labels the refusal.
    if (isCommand) PeekCommandIdentity(message.payload, result.commandId, result.kind, result.planId);
    return result;
  }

  // The assignment through the base reference replaces just the ParseResult part, so verified and
  // keyId are set after it.
  static_cast<ParseResult&>(result) = ValidateCommand(message, verdict.command);
  result.verified = true;
  result.keyId = verdict.keyId;
  return result;
}

}  // namespace Korvane::CadV2
