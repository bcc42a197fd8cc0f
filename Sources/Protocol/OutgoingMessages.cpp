/*
 * Builds every message as two JSON objects, an envelope and a payload, which WithPayload joins and
 * turns into text in one place. Messages that carry a receipt take a longer path: the text is
 * first measured with null where the receipt goes, then the receipt is fitted to the bytes that
 * remain and put in. The hello, error and capture chunk writers have no budget and return their
 * text unmeasured. Optional values are written as null and keep their key, with one exception
 * among the hello capabilities.
 */
#include "Protocol/OutgoingMessages.h"

#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Protocol/FitReceipt.h"
#include "Protocol/ReceiptJson.h"

namespace Korvane::CadV2 {
namespace {

// Setting the payload last places it after "document" on the wire. Both objects are taken by
// value, so callers can move them in.
std::string WithPayload(JsonValue envelope, JsonValue payload) {
  envelope.Set("payload", std::move(payload));
  return envelope.ToString();
}

// The text of a message whose payload holds the receipt at "slot" (the payload itself when
// slot is null), with the receipt fitted so that the whole text stays within the budget.
// The text grows byte for byte with the receipt's JSON, so the rest is measured once.
std::string WithFittedReceipt(JsonValue envelope, JsonValue payload, const char* slot, const ReceiptPayload& receipt,
                              std::size_t budget) {
  // The measurement works on a copy, because the original envelope is still needed for the final
  // text. Both carry the same issuedAt, so the time cannot change the length between measuring and
  // writing.
  JsonValue frame = envelope;
  if (slot != nullptr) {
    frame.Set("payload", payload);
  } else {
    // Without a slot the whole payload is the receipt, so null stands in for all of it and the
    // payload argument goes unused.
    frame.Set("payload", JsonValue());
  }
  // The four bytes of the placeholder are taken off because the receipt replaces them. A frame of
  // 300 bytes gives a rest of 296, which leaves 65536 - 296 = 65240 bytes for the receipt.
  const std::size_t rest = frame.ToString().size() - std::string("null").size();
  // The sizes are unsigned: without the comparison, a rest larger than the budget would wrap round
  // to a huge allowance instead of 0.
  const ReceiptPayload fitted = FitReceipt(receipt, budget > rest ? budget - rest : 0);
  if (slot == nullptr) return WithPayload(std::move(envelope), WriteReceiptPayload(fitted));
  payload.Set(slot, WriteReceiptPayload(fitted));
  return WithPayload(std::move(envelope), std::move(payload));
}

}  // namespace

JsonValue Host::ToJson() const {
  JsonValue out = JsonValue::MakeObject();
  out.Set("kind", JsonValue::MakeString(kind));
  out.Set("bridgeInstanceId", JsonValue::MakeString(bridgeInstanceId));
  out.Set("sessionId", JsonValue::MakeString(sessionId));
  return out;
}

JsonValue Document::ToJson() const {
  JsonValue out = JsonValue::MakeObject();
  out.Set("id", JsonValue::MakeString(id));
  // An empty revision is written as null, so the page does not receive an empty string for it.
  out.Set("revision", revision.empty() ? JsonValue() : JsonValue::MakeString(revision));
  return out;
}

// The key set is the same for every message; an absent request id, host or document becomes null.
// The time is read during this call, so an envelope belongs to one message and should be built
// when that message is written.
JsonValue WriteEnvelope(const std::string& type, const std::optional<std::string>& requestId,
                        const std::optional<Host>& host, const std::optional<Document>& document) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("v", JsonValue::MakeInt(2));
  out.Set("type", JsonValue::MakeString(type));
  out.Set("id", OptionalTextJson(requestId));
  out.Set("issuedAt", JsonValue::MakeString(NowRfc3339()));
  out.Set("host", host.has_value() ? host->ToJson() : JsonValue());
  out.Set("document", document.has_value() ? document->ToJson() : JsonValue());
  return out;
}

// Of the capabilities only archicadJson, tapir and exportModel come from the caller; the others
// are fixed here.
std::string WriteHelloResult(const std::optional<std::string>& requestId, const Host& host,
                             const std::optional<Document>& document, bool writeEnabled,
                             const HelloSnapshotState& snapshotState, bool tapir, bool archicadJson, bool exportModel) {
  JsonValue capabilities = JsonValue::MakeObject();
  capabilities.Set("languages", JsonValue::MakeArray());
  capabilities.Set("archicadJson", JsonValue::MakeBool(archicadJson));
  capabilities.Set("tapir", JsonValue::MakeBool(tapir));
  capabilities.Set("undo", JsonValue::MakeBool(true));
  capabilities.Set("snapshot", JsonValue::MakeBool(true));
  capabilities.Set("query", JsonValue::MakeBool(true));
  capabilities.Set("capture", JsonValue::MakeBool(true));
  capabilities.Set("scopeCategories", JsonValue::MakeBool(false));
  capabilities.Set("signedCommands", JsonValue::MakeInt(1));
  // This key is left out when false, unlike archicadJson and tapir, which are written either way.
  if (exportModel) capabilities.Set("exportModel", JsonValue::MakeBool(true));

  JsonValue limits = JsonValue::MakeObject();
  // The same number as kMaxRequestBytes, which ParseMessage enforces. The two are separate
  // literals and have to change together, or the page is told a limit that is not the one applied.
  limits.Set("maxRequestBytes", JsonValue::MakeInt(196608));
  limits.Set("maxCodeBytes", JsonValue::MakeInt(65536));
  limits.Set("maxResultBytes", JsonValue::MakeInt(65536));
  limits.Set("timeBudgetMs", JsonValue::MakeInt(30000));
  limits.Set("maxTtlMs", JsonValue::MakeInt(30000));
  limits.Set("maxCaptureBytes", JsonValue::MakeInt(3145728));
  limits.Set("maxCaptureDimension", JsonValue::MakeInt(2048));
  limits.Set("captureChunkBytes", JsonValue::MakeInt(32768));
  limits.Set("maxScopeIds", JsonValue::MakeInt(500));

  JsonValue snapshot = JsonValue::MakeObject();
  snapshot.Set("mode", JsonValue::MakeString(snapshotState.mode));
  snapshot.Set("reason", OptionalTextJson(snapshotState.reason));
  // Three states reach the page: true, false, and null when there is no answer to report.
  snapshot.Set("consentSaveBeforePlan", OptionalBoolJson(snapshotState.consent));

  JsonValue payload = JsonValue::MakeObject();
  payload.Set("protocolVersion", JsonValue::MakeInt(2));
  payload.Set("protocolMinor", JsonValue::MakeInt(2));
  payload.Set("writeEnabled", JsonValue::MakeBool(writeEnabled));
  payload.Set("capabilities", std::move(capabilities));
  payload.Set("limits", std::move(limits));
  payload.Set("snapshotState", std::move(snapshot));
  return WithPayload(WriteEnvelope("cad.hello.result", requestId, host, document), std::move(payload));
}

std::string WriteReceiptMessage(const std::optional<std::string>& requestId, const Host& host,
                                const std::optional<Document>& document, const ReceiptPayload& receipt,
                                std::size_t budget) {
  // The null slot makes the receipt itself the payload, with no wrapping object.
  return WithFittedReceipt(WriteEnvelope("cad.receipt", requestId, host, document), JsonValue(), nullptr, receipt,
                           budget);
}

std::string WriteReceiptQueryResult(const std::optional<std::string>& requestId, const Host& host,
                                    const std::optional<Document>& document, const std::string& commandId,
                                    const std::optional<ReceiptPayload>& receipt, std::size_t budget) {
  JsonValue envelope = WriteEnvelope("cad.receipt.query.result", requestId, host, document);
  JsonValue payload = JsonValue::MakeObject();
  payload.Set("commandId", JsonValue::MakeString(commandId));
  payload.Set("found", JsonValue::MakeBool(receipt.has_value()));
  // This null has two uses: it is the answer when nothing was found, and otherwise the placeholder
  // that WithFittedReceipt counts on when it subtracts four bytes. Without it the measured rest
  // would be wrong.
  payload.Set("receipt", JsonValue());
  if (!receipt.has_value()) return WithPayload(std::move(envelope), std::move(payload));
  return WithFittedReceipt(std::move(envelope), std::move(payload), "receipt", *receipt, budget);
}

std::string WriteErrorMessage(const std::optional<std::string>& requestId, const Host& host,
                              const std::optional<Document>& document, const std::string& code,
                              const std::optional<std::string>& message, const std::optional<std::string>& requestType) {
  JsonValue payload = JsonValue::MakeObject();
  payload.Set("code", JsonValue::MakeString(code));
  // Both texts are cut here, so callers may pass them at any length; absent ones stay in the
  // payload as null.
  payload.Set("message", message.has_value() ? JsonValue::MakeString(CutText(*message, 2000)) : JsonValue());
  payload.Set("requestType", requestType.has_value() ? JsonValue::MakeString(CutText(*requestType, 64)) : JsonValue());
  return WithPayload(WriteEnvelope("cad.error", requestId, host, document), std::move(payload));
}

// The data is written exactly as given, with no cutting, encoding or size check, so the caller
// must split it into pieces that leave room for the envelope. The index and count are not compared
// either.
std::string WriteCaptureChunkMessage(const std::optional<std::string>& requestId, const Host& host,
                                     const std::optional<Document>& document, const std::string& commandId,
                                     const std::string& captureId, std::int32_t index, std::int32_t count,
                                     const std::string& data) {
  JsonValue payload = JsonValue::MakeObject();
  payload.Set("commandId", JsonValue::MakeString(commandId));
  payload.Set("captureId", JsonValue::MakeString(captureId));
  payload.Set("index", JsonValue::MakeInt(index));
  payload.Set("count", JsonValue::MakeInt(count));
  payload.Set("data", JsonValue::MakeString(data));
  return WithPayload(WriteEnvelope("cad.capture.chunk", requestId, host, document), std::move(payload));
}

}  // namespace Korvane::CadV2
