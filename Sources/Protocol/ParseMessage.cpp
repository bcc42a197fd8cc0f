/*
 * Takes a page text through a fixed series of checks and stops at the first that fails: size, JSON
 * form, version, type, id, envelope keys, times, payload, then what the type needs. The order
 * decides which reason the page is given when several things are wrong. The request's identity is
 * gathered early, so that later refusals can name the request, and for a command it includes
 * labels peeked from the token before anything has verified it. LooksLikeV2 is a separate, cheaper
 * question about the version alone and does not validate the message.
 */
#include "Protocol/ParseMessage.h"

#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Protocol/EnvelopeFields.h"
#include "Protocol/TextRules.h"
#include "Protocol/WordLists.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Korvane::CadV2 {
namespace {

// The nesting limit handed to the parser, both for the page text and for the JSON decoded from a
// token.
constexpr int kMessageDepth = 32;
constexpr std::size_t kLengthCap = 2147483647;

// A plain cast would wrap for sizes beyond 32 bits: 4294967297 would become 1, while the cap gives
// 2147483647.
std::uint32_t CappedLength(std::size_t size) { return static_cast<std::uint32_t>(std::min(size, kLengthCap)); }

// The limit named is the request limit, also when the text was refused for exceeding the larger
// parse limit.
std::string TooLongMessage(std::size_t size) {
  return "message is " + std::to_string(CappedLength(size)) + " bytes; the limit is " + std::to_string(kMaxRequestBytes);
}

bool IsIntegerTwo(const JsonValue& value) {
  std::int32_t v = 0;
  return value.GetInt32(v) && v == 2;
}

// Reads the hello payload: {} or exactly one integer member "minor".
bool ReadHelloPayload(const JsonValue& payload, std::optional<std::int32_t>& minor) {
  for (const JsonMember& member : payload.Members()) {
    std::int32_t value = 0;
    // The has_value test makes a second "minor" fail, so minor must be empty on entry. An empty
    // object passes and leaves it empty.
    if (member.Key() != "minor" || !member.Value().GetInt32(value) || minor.has_value()) return false;
    minor = value;
  }
  return true;
}

}  // namespace

// The outputs are cleared first, so every early return leaves all three empty. A string token that
// cannot be read does not fall back to the fields of the payload.
void PeekCommandIdentity(const JsonValue& payload, std::string& commandId, std::string& kind, std::string& planId) {
  commandId.clear();
  kind.clear();
  planId.clear();
  if (!payload.IsObject()) return;

  const JsonValue* source = &payload;
  // Declared outside the branch because source may point into it until the end of the function.
  JsonParseResult decoded;
  const JsonValue& token = payload.MemberOrNull("token");
  if (token.IsString()) {
    const std::size_t first = token.Text().find('.');
    // When there is no first dot the second search is skipped, since npos + 1 would wrap to 0 and
    // start again from the beginning. For "aaa.bbb.ccc" the dots are at 3 and 7, and the middle
    // part is the 3 characters from position 4.
    const std::size_t second = first == std::string::npos ? first : token.Text().find('.', first + 1);
    if (second == std::string::npos) return;
    std::vector<std::uint8_t> bytes;
    if (!Base64UrlDecode(token.Text().substr(first + 1, second - first - 1), bytes)) return;
    decoded = ParseJson(std::string(bytes.begin(), bytes.end()), kMessageDepth, true);
    if (!decoded.ok || !decoded.value.IsObject()) return;
    const JsonValue* command = decoded.value.Find("command");
    if (command == nullptr || !command->IsObject()) return;
    source = command;
  }

  // Each field is judged alone, so a malformed kind does not cost the refusal its commandId.
  const JsonValue& id = source->MemberOrNull("commandId");
  if (id.IsString() && IsCommandId(id.Text())) commandId = id.Text();
  const JsonValue& k = source->MemberOrNull("kind");
  if (k.IsString() && ContainsString(kCommandKinds, k.Text())) kind = k.Text();
  const JsonValue& plan = source->MemberOrNull("planId");
  if (plan.IsString() && IsSafeId(plan.Text())) planId = plan.Text();
}

ParseResult ParseMessage(const std::string& text) {
  ParseResult result;
  if (text.empty()) {
    result.Fail(Reason::kInvalidRequest, "empty message", "", "");
    return result;
  }
  // Parsing is bounded by the larger limit. A text of 300000 bytes is refused here without id or
  // type, while one of 200000 bytes is parsed first so that its refusal can carry them.
  if (text.size() > kMaxParsedBytes) {
    result.Fail(Reason::kInvalidRequest, TooLongMessage(text.size()), "", "");
    return result;
  }
  JsonParseResult json = ParseJson(text, kMessageDepth, false);
  if (!json.ok) {
    result.Fail(Reason::kInvalidRequest, "not JSON: " + TruncateUtf16(json.error, 120, "…"), "", "");
    return result;
  }
  const JsonValue& root = json.value;
  if (!root.IsObject()) {
    result.Fail(Reason::kInvalidRequest, "the message is not a JSON object", "", "");
    return result;
  }

  // What of the request's identity is well formed names it in every later refusal.
  std::string id;
  const JsonValue& idValue = root.MemberOrNull("id");
  // A malformed id is only left empty at this point; it is refused after the version and type
  // checks, so those reasons come first.
  if (idValue.IsString() && IsCanonicalRequestId(idValue.Text())) id = idValue.Text();
  const JsonValue& typeValue = root.MemberOrNull("type");
  const bool hasType = typeValue.IsString();
  const std::string typeText = hasType ? std::string(typeValue.Text()) : std::string();
  // Two forms are kept: typeText is compared with the known types and quoted, shortened, in the
  // refusal, while type is what the result reports and is empty when longer than 64 units.
  const std::string type = hasType && Utf16Length(typeText) <= 64 ? typeText : std::string();

  if (!IsIntegerTwo(root.MemberOrNull("v"))) {
    result.Fail(Reason::kInvalidRequest, "v must be 2", id, type);
    return result;
  }

  std::string commandId, kind, planId;
  const JsonValue& payload = root.MemberOrNull("payload");
  // Peeking comes before the request limit is applied, so an oversized command can still be
  // refused by name. The outcome does not decide whether the message is accepted.
  if (typeText == "cad.command" && payload.IsObject()) PeekCommandIdentity(payload, commandId, kind, planId);
  // Captures by reference and returns a copy of result, so the identity values must be filled in
  // before the first call.
  auto fail = [&](const char* code, std::string message) {
    result.Fail(code, std::move(message), id, type, commandId, kind, planId);
    return result;
  };

  // Texts between the request limit and the parse limit are parsed only to name them here.
  if (text.size() > kMaxRequestBytes) return fail(Reason::kInvalidRequest, TooLongMessage(text.size()));

  const bool isHello = typeText == "cad.hello";
  const bool isCommand = typeText == "cad.command";
  const bool isQuery = typeText == "cad.receipt.query";
  if (!isHello && !isCommand && !isQuery) {
    return fail(Reason::kUnsupported,
                "unknown v2 message type " + TruncateUtf16(hasType ? typeText : "<none>", 120, "…"));
  }
  if (id.empty()) return fail(Reason::kInvalidRequest, "id must be a canonical uuid");

  std::string error;
  // Commands and receipt queries share one key set; hello has its own.
  if (!CheckExactKeys(root, isHello ? kEnvelopeKeys : kCommandEnvelopeKeys, error)) {
    return fail(Reason::kInvalidRequest, "envelope: " + error);
  }
  std::int64_t issuedAt = 0;
  std::int64_t expiresAt = 0;
  // Only the form of the two times is checked; whether the message has expired is not decided
  // here.
  if (!ReadTimestamp(root, "issuedAt", issuedAt) || !ReadTimestamp(root, "expiresAt", expiresAt)) {
    return fail(Reason::kInvalidRequest, "issuedAt and expiresAt must be RFC 3339 timestamps with a zone");
  }
  const JsonValue& nonceValue = root.MemberOrNull("nonce");
  // A nonce that is not a string is carried on as empty text until IsNonce judges it. That test
  // comes last for each type, so kBadNonce is reported only when the rest of the form has passed.
  const std::string nonce = nonceValue.IsString() ? std::string(nonceValue.Text()) : std::string();
  if (!payload.IsObject()) return fail(Reason::kInvalidRequest, "payload must be an object");

  Message message;
  message.type = typeText;
  message.id = id;
  message.issuedAt = issuedAt;
  message.expiresAt = expiresAt;
  message.nonce = nonce;
  message.bytes = CappedLength(text.size());

  // Hello returns before host and document are read, so its message has neither set.
  if (isHello) {
    if (!ReadHelloPayload(payload, message.minor)) {
      return fail(Reason::kInvalidRequest, "cad.hello payload must be {\"minor\": 2}");
    }
    if (!IsNonce(nonce)) return fail(Reason::kBadNonce, "nonce must be 64 lowercase hex characters");
    result = ParseResult{};
    result.parsed = std::move(message);
    result.id = id;
    result.type = type;
    return result;
  }

  Host host;
  if (!ParseHost(root.MemberOrNull("host"), host, error)) return fail(Reason::kInvalidRequest, "host: " + error);
  Document document;
  if (!ParseDocument(root.MemberOrNull("document"), document, error)) {
    return fail(Reason::kInvalidRequest, "document: " + error);
  }
  message.host = std::move(host);
  message.document = std::move(document);

  if (isQuery) {
    if (!CheckExactKeys(payload, {"commandId"}, error)) return fail(Reason::kInvalidRequest, "payload: " + error);
    const JsonValue& queried = payload.MemberOrNull("commandId");
    if (!queried.IsString() || !IsCommandId(queried.Text())) {
      return fail(Reason::kInvalidRequest, "payload.commandId is not a commandId");
    }
    if (!IsNonce(nonce)) return fail(Reason::kBadNonce, "nonce must be 64 lowercase hex characters");
    message.queryCommandId = queried.Text();
    result = ParseResult{};
    result.parsed = std::move(message);
    result.id = id;
    result.type = type;
    // The labels peeked earlier exist only for commands, so a query gets its commandId here on
    // success and its refusals carry none.
    result.commandId = queried.Text();
    return result;
  }

  if (!IsNonce(nonce)) return fail(Reason::kBadNonce, "nonce must be 64 lowercase hex characters");
  message.payload = payload;
  result = ParseResult{};
  result.parsed = std::move(message);
  result.id = id;
  result.type = type;
  // These may be empty even on success, because an unreadable token does not fail the message
  // here.
  result.commandId = commandId;
  result.kind = kind;
  result.planId = planId;
  return result;
}

// There are three outcomes: true, a definite false, and false with undecided set. Valid JSON that
// is not an object, such as [1], is a definite false.
bool LooksLikeV2(const std::string& text, bool& undecided) {
  undecided = false;
  if (text.empty()) {
    undecided = true;
    return false;
  }
  if (text.size() <= kMaxParsedBytes) {
    const JsonParseResult json = ParseJson(text, kMessageDepth, false);
    if (!json.ok) {
      undecided = true;
      return false;
    }
    return json.value.IsObject() && IsIntegerTwo(json.value.MemberOrNull("v"));
  }
  // Texts above the parse limit are searched for the two usual spellings instead of being parsed,
  // and undecided stays false whatever the search finds.
  return text.find("\"v\":2") != std::string::npos || text.find("\"v\": 2") != std::string::npos;
}

}  // namespace Korvane::CadV2
