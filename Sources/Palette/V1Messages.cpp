/*
 * Checks a page message from the outside in: size, JSON shape, version, fields, times and, for
 * requests, bridge and document. The order matters, because the first failed check decides the
 * code the page gets. The parsers keep no state; the current time and the expected identity are
 * arguments, so the caller must pass values that are valid at that moment. ParseSelectionRequest
 * collects fields in a V1Request as it goes, and MakeV1Refusal hands on what was collected.
 */
#include "Palette/V1Messages.h"

#include "Foundation/ReasonCodes.h"
#include "Palette/V1Json.h"
#include "Palette/V1Time.h"

#include "Foundation/TextShapes.h"

#include <optional>

namespace Korvane {
namespace {

// Texts from the page that the validators read at all.
constexpr std::size_t kMaxRequestBytes = 16384;
// A message lives at most this long, and the page's clock may run this far ahead.
constexpr std::int64_t kMaxLifetimeSeconds = 30;
constexpr std::int64_t kAllowedClockLeadSeconds = 5;

bool IsVersionOne(const V1Object& object) {
  const auto it = object.find("v");
  // Numbers are kept as written, so this compares characters; the string "1" fails on its type.
  return it != object.end() && it->second.type == V1Value::Number && it->second.text == "1";
}

bool TimesAreCurrent(const std::string& issuedText, const std::string& expiresText, std::int64_t now) {
  const std::optional<std::int64_t> issued = ParseRfc3339(issuedText);
  const std::optional<std::int64_t> expires = ParseRfc3339(expiresText);
  if (!issued || !expires) return false;
  // With now at 1000, a message issued at 1005 and expiring at 1035 passes: it is exactly 5 ahead
  // and lives exactly 30. Issued at 1006 it fails, as does one that expired at 999, while expiry
  // at 1000 still passes. The first comparison refuses an expiry equal to or before the issue
  // time.
  return *issued < *expires && *expires - *issued <= kMaxLifetimeSeconds &&
         *issued <= now + kAllowedClockLeadSeconds && *expires >= now;
}

}  // namespace

V1RequestResult MakeV1Refusal(std::string code, const V1Request* readSoFar) {
  V1RequestResult result;
  result.code = std::move(code);
  // Copied, so the caller's request may end. Without one the result keeps an empty id, which tells
  // the caller not to answer.
  if (readSoFar != nullptr) result.request = *readSoFar;
  return result;
}

bool IsCanonicalUuid(std::string_view text) { return HasUuidShape(text, IsHexDigit); }

bool IsV1MessageSize(std::string_view text) { return !text.empty() && text.size() <= 65536; }

// The comparison is exact and case-sensitive. Result 3 is what ParseSelectionRequest refuses as
// unsupported, so a new type needs a number of its own here.
std::int32_t V1RequestKind(std::string_view type) {
  if (type == "cad.status.request") return 0;
  if (type == "cad.snapshot.request") return 1;
  if (type == "cad.selection.request") return 2;
  return 3;
}

ClientReadyResult ParseClientReady(std::string_view text, std::int64_t nowSeconds) {
  ClientReadyResult result;
  // Returns a copy of the result with only the code set; ok stays false and the id empty because
  // both are assigned after the last check.
  auto refuse = [&result](const char* code) {
    result.code = code;
    return result;
  };
  // Tested before parsing, so an oversized text costs no parsing work.
  if (text.empty() || text.size() > kMaxRequestBytes) return refuse(Reason::kInvalidRequest);
  const std::optional<V1Object> object = V1Json::ParseObject(text);
  if (!object || !V1Json::HasExactKeys(*object, {"v", "type", "id", "issuedAt", "expiresAt"})) {
    return refuse(Reason::kInvalidRequest);
  }
  // Runs after the key check: another version with other keys is reported as invalid, and only one
  // with the same keys as unsupported.
  if (!IsVersionOne(*object)) return refuse(Reason::kUnsupported);
  const auto type = V1Json::GetString(*object, "type");
  const auto id = V1Json::GetString(*object, "id");
  const auto issuedAt = V1Json::GetString(*object, "issuedAt");
  const auto expiresAt = V1Json::GetString(*object, "expiresAt");
  // The missing fields are tested before any is dereferenced, and the id is read last for that
  // reason.
  if (!type || !id || !issuedAt || !expiresAt || !IsCanonicalUuid(*id)) return refuse(Reason::kInvalidRequest);
  if (*type != "cad.client.ready") return refuse(Reason::kUnsupported);
  if (!TimesAreCurrent(*issuedAt, *expiresAt, nowSeconds)) return refuse(Reason::kExpired);
  result.ok = true;
  result.code = "OK";
  result.id = *id;
  return result;
}

V1RequestResult ParseSelectionRequest(std::string_view text, const std::string& bridgeInstanceId,
                                      const std::string& documentId, bool expectRevisionNull,
                                      const std::string& expectedRevision, std::int64_t nowSeconds) {
  if (text.empty() || text.size() > kMaxRequestBytes) return MakeV1Refusal(Reason::kInvalidRequest);
  const std::optional<V1Object> object = V1Json::ParseObject(text);
  if (!object ||
      !V1Json::HasExactKeys(*object, {"v", "type", "id", "issuedAt", "expiresAt", "host", "document", "payload"})) {
    return MakeV1Refusal(Reason::kInvalidRequest);
  }
  if (!IsVersionOne(*object)) return MakeV1Refusal(Reason::kUnsupported);

  // Filled step by step; each refusal below passes it on, so the answer can carry the id once that
  // has been read.
  V1Request request;
  // Read in this order and stop at the first gap: without a type or an id there is
  // nothing the page could match an answer to.
  const auto type = V1Json::GetString(*object, "type");
  if (!type) return MakeV1Refusal(Reason::kInvalidRequest, &request);
  const auto id = V1Json::GetString(*object, "id");
  if (!id) return MakeV1Refusal(Reason::kInvalidRequest, &request);
  request.id = *id;
  const auto issuedAt = V1Json::GetString(*object, "issuedAt");
  const auto expiresAt = V1Json::GetString(*object, "expiresAt");
  if (!issuedAt || !expiresAt) return MakeV1Refusal(Reason::kInvalidRequest, &request);

  request.kind = V1RequestKind(*type);
  // Refused after the id is stored, so the page can match the refusal to its request.
  if (request.kind == 3) return MakeV1Refusal(Reason::kUnsupported, &request);

  const auto host = V1Json::GetObject(*object, "host");
  const auto document = V1Json::GetObject(*object, "document");
  const auto payload = V1Json::GetObject(*object, "payload");
  // Each object is tested for presence before its keys, since a failed GetObject gives nothing to
  // look into. The payload must be there and be empty: "{}" passes, null or any member does not.
  if (!host || !V1Json::HasExactKeys(*host, {"bridgeInstanceId", "kind"}) || !document ||
      !V1Json::HasExactKeys(*document, {"id", "revision"}) || !payload || !payload->empty()) {
    return MakeV1Refusal(Reason::kInvalidRequest, &request);
  }
  const auto hostBridge = V1Json::GetString(*host, "bridgeInstanceId");
  const auto hostKind = V1Json::GetString(*host, "kind");
  const auto documentIdText = V1Json::GetString(*document, "id");
  if (!hostBridge || !hostKind || !documentIdText || *hostKind != "archicad") {
    return MakeV1Refusal(Reason::kInvalidRequest, &request);
  }
  request.bridgeInstanceId = *hostBridge;
  request.documentId = *documentIdText;
  // at() cannot throw here, because the key check above has made sure of "revision".
  const V1Value& revision = document->at("revision");
  // Null and text are kept apart by a flag, so that a missing revision is not mistaken for some
  // text. An empty string is neither and is refused.
  if (revision.type == V1Value::Null) {
    request.revisionIsNull = true;
  } else if (revision.type == V1Value::String && !revision.text.empty()) {
    request.revisionIsNull = false;
    request.revision = revision.text;
  } else {
    return MakeV1Refusal(Reason::kInvalidRequest, &request);
  }

  if (!TimesAreCurrent(*issuedAt, *expiresAt, nowSeconds)) return MakeV1Refusal(Reason::kExpired, &request);
  // The bridge is compared before the document: a page talking to another palette is
  // refused as such even when its document is also out of date.
  if (request.bridgeInstanceId != bridgeInstanceId) return MakeV1Refusal(Reason::kUntrustedOrigin, &request);
  // Null must meet null. The texts are compared only when both sides have a revision, so
  // expectedRevision has no effect while expectRevisionNull is true.
  if (request.documentId != documentId || request.revisionIsNull != expectRevisionNull ||
      (!request.revisionIsNull && request.revision != expectedRevision)) {
    return MakeV1Refusal(Reason::kStaleDocument, &request);
  }
  V1RequestResult result;
  result.ok = true;
  result.code = "OK";
  result.request = std::move(request);
  return result;
}

}  // namespace Korvane
