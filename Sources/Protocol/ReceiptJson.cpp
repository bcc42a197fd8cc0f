/*
 * Turns a receipt into the JSON object the page receives, with one small writer for each nested
 * part. WriteReceiptPayload goes through the parts in wire order and PartJson calls a writer only
 * when its part is present, so absent parts appear as null. Texts and lists with a limit are cut
 * while being written and the receipt itself is left unchanged. For several lists, the
 * neighbouring "truncated" flag is worked out from the length before the cut.
 */
#include "Protocol/ReceiptJson.h"

#include "Foundation/Utf16.h"

#include <algorithm>

namespace Korvane::CadV2 {
namespace {

// Negative values become 0, so -5 is written as 0. The type is spelled out because std::max cannot
// deduce one type from an int64 and a plain 0.
JsonValue NonNegative(std::int64_t value) { return JsonValue::MakeInt(std::max<std::int64_t>(value, 0)); }

// The three counts are independent of the id lists, so they stay complete when the lists are cut.
// With 250 created elements and all their ids given, the page gets created 250, 100 ids and
// truncated true.
JsonValue ChangedJson(const ChangeSummary& changed) {
  JsonValue ids = JsonValue::MakeObject();
  ids.Set("created", TextArrayJson(changed.createdIds, 100, 160));
  ids.Set("modified", TextArrayJson(changed.modifiedIds, 100, 160));
  ids.Set("deleted", TextArrayJson(changed.deletedIds, 100, 160));
  // The flag also stays true when the lists were already shortened before they got here. It
  // reports missing entries; an id cut to 160 units does not set it.
  const bool truncated = changed.truncated || changed.createdIds.size() > 100 || changed.modifiedIds.size() > 100 ||
                         changed.deletedIds.size() > 100;
  JsonValue out = JsonValue::MakeObject();
  out.Set("created", NonNegative(changed.created));
  out.Set("modified", NonNegative(changed.modified));
  out.Set("deleted", NonNegative(changed.deleted));
  out.Set("ids", std::move(ids));
  out.Set("truncated", JsonValue::MakeBool(truncated));
  return out;
}

JsonValue UndoJson(const UndoUnit& undo) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("unitId", OptionalTextJson(undo.unitId));
  out.Set("label", JsonValue::MakeString(CutText(undo.label, 440)));
  out.Set("onTop", JsonValue::MakeBool(undo.onTop));
  return out;
}

JsonValue SnapshotJson(const SnapshotRef& snapshot) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("id", JsonValue::MakeString(snapshot.id));
  out.Set("ms", NonNegative(snapshot.ms));
  // An unknown size is null, which keeps it apart from a size of 0.
  out.Set("bytes", snapshot.bytes.has_value() ? JsonValue::MakeInt(*snapshot.bytes) : JsonValue());
  out.Set("mode", JsonValue::MakeString(snapshot.mode));
  return out;
}

JsonValue OutputJson(const CommandOutput& output) {
  JsonValue out = JsonValue::MakeObject();
  // The value is embedded as JSON, not as quoted text, and is copied whole; of the two output
  // forms only the text has a length limit here.
  out.Set("json", output.json.has_value() ? *output.json : JsonValue());
  out.Set("text", output.text.has_value() ? JsonValue::MakeString(CutText(*output.text, 16384)) : JsonValue());
  out.Set("truncated", JsonValue::MakeBool(output.truncated));
  return out;
}

JsonValue ScreenJson(const ScreenSummary& screen) {
  JsonValue findings = JsonValue::MakeArray();
  // At most 50 findings are written, each with its own limits for rule and match. The verdict
  // comes from the blocked flag and does not depend on how many findings are listed.
  const std::size_t count = std::min<std::size_t>(screen.findings.size(), 50);
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue finding = JsonValue::MakeObject();
    finding.Set("rule", JsonValue::MakeString(CutText(screen.findings[i].rule, 80)));
    finding.Set("match", JsonValue::MakeString(CutText(screen.findings[i].match, 200)));
    findings.Push(std::move(finding));
  }
  JsonValue out = JsonValue::MakeObject();
  out.Set("verdict", JsonValue::MakeString(screen.blocked ? "blocked" : "allowed"));
  out.Set("findings", std::move(findings));
  return out;
}

// The number of entries is limited to 100, but each entry is written at full length.
JsonValue UndoneJson(const std::vector<std::string>& undone) {
  JsonValue out = JsonValue::MakeArray();
  const std::size_t count = std::min<std::size_t>(undone.size(), 100);
  for (std::size_t i = 0; i < count; ++i) out.Push(JsonValue::MakeString(undone[i]));
  return out;
}

JsonValue RestoredJson(const RestoreInfo& restored) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("snapshotId", JsonValue::MakeString(restored.snapshotId));
  out.Set("atOwnPath", JsonValue::MakeBool(restored.atOwnPath));
  return out;
}

JsonValue LedgerJson(const LedgerSummary& ledger) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("status", JsonValue::MakeString(ledger.status));
  out.Set("reasonCode", OptionalTextJson(ledger.reasonCode));
  out.Set("receivedAt", JsonValue::MakeString(ledger.receivedAt));
  // This belongs to the ledger entry and is separate from the receipt's own documentChanged;
  // either can be null while the other is set.
  out.Set("documentChanged", OptionalBoolJson(ledger.documentChanged));
  return out;
}

JsonValue ScopeViolationJson(const ScopeViolation& violation) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("modified", TextArrayJson(violation.modified, 100, 160));
  out.Set("deleted", TextArrayJson(violation.deleted, 100, 160));
  // Compares with the same 100 that is passed to TextArrayJson above; if one changes, the other
  // must too, or the flag stops matching the lists.
  out.Set("truncated", JsonValue::MakeBool(violation.truncated || violation.modified.size() > 100 ||
                                           violation.deleted.size() > 100));
  return out;
}

// Describes the image only; its data travels in the "cad.capture.chunk" messages, which carry a
// captureId as well.
JsonValue CaptureJson(const CaptureInfo& capture) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("captureId", JsonValue::MakeString(capture.captureId));
  out.Set("view", JsonValue::MakeString(capture.view));
  out.Set("format", JsonValue::MakeString(capture.format));
  out.Set("width", JsonValue::MakeInt(capture.width));
  out.Set("height", JsonValue::MakeInt(capture.height));
  out.Set("bytes", JsonValue::MakeInt(capture.bytes));
  out.Set("sha256", JsonValue::MakeString(capture.sha256));
  out.Set("chunks", JsonValue::MakeInt(capture.chunks));
  return out;
}

// The count is kept apart from the labels: 35 lost edits with 35 labels give count 35, the first
// 20 labels and truncated true.
JsonValue LostEditsJson(const LostEdits& lost) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("count", NonNegative(lost.count));
  out.Set("labels", TextArrayJson(lost.labels, 20, 120));
  out.Set("truncated", JsonValue::MakeBool(lost.truncated || lost.labels.size() > 20));
  out.Set("exact", JsonValue::MakeBool(lost.exact));
  return out;
}

JsonValue FallbackJson(const FallbackInfo& fallback) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("snapshotId", OptionalTextJson(fallback.snapshotId));
  out.Set("reason", JsonValue::MakeString(fallback.reason));
  // The same writer serves the receipt's top-level "lostEdits", so both places have one shape.
  out.Set("lostEdits", fallback.lostEdits.has_value() ? LostEditsJson(*fallback.lostEdits) : JsonValue());
  return out;
}

// The writer receives the contained value and is never called for an empty optional, so the part
// writers need no check of their own.
template <typename T, typename Writer>
JsonValue PartJson(const std::optional<T>& part, Writer writer) {
  return part.has_value() ? writer(*part) : JsonValue();
}

}  // namespace

// Only an absent text becomes null; one that is present but empty is written as an empty string.
JsonValue OptionalTextJson(const std::optional<std::string>& text) {
  return text.has_value() ? JsonValue::MakeString(*text) : JsonValue();
}

JsonValue OptionalBoolJson(const std::optional<bool>& value) {
  return value.has_value() ? JsonValue::MakeBool(*value) : JsonValue();
}

// Keeps the first count entries and cuts each to the given units. The array gives no sign that
// entries were dropped, so a caller that wants to report it must compare the original size with
// the same count.
JsonValue TextArrayJson(const std::vector<std::string>& texts, std::size_t count, std::size_t units) {
  JsonValue out = JsonValue::MakeArray();
  const std::size_t n = std::min(texts.size(), count);
  for (std::size_t i = 0; i < n; ++i) out.Push(JsonValue::MakeString(CutText(texts[i], units)));
  return out;
}

// Every key is written whatever the receipt holds, so even one without optional parts has 20
// members. That sets a floor under the text's size which shortening the contents cannot remove.
// The order of the calls is the order on the wire.
JsonValue WriteReceiptPayload(const ReceiptPayload& r) {
  JsonValue out = JsonValue::MakeObject();
  out.Set("commandId", JsonValue::MakeString(r.commandId));
  out.Set("kind", JsonValue::MakeString(r.kind));
  out.Set("status", JsonValue::MakeString(r.status));
  out.Set("reasonCode", OptionalTextJson(r.reasonCode));
  out.Set("message", r.message.has_value() ? JsonValue::MakeString(CutText(*r.message, 2000)) : JsonValue());
  // An absent duration is null, while a negative one becomes 0, so the two remain distinguishable.
  out.Set("durationMs", r.durationMs.has_value() ? NonNegative(*r.durationMs) : JsonValue());
  out.Set("changed", PartJson(r.changed, ChangedJson));
  out.Set("undo", PartJson(r.undo, UndoJson));
  out.Set("snapshot", PartJson(r.snapshot, SnapshotJson));
  out.Set("output", PartJson(r.output, OutputJson));
  out.Set("documentRevisionAfter", OptionalTextJson(r.documentRevisionAfter));
  out.Set("screen", PartJson(r.screen, ScreenJson));
  out.Set("undone", PartJson(r.undone, UndoneJson));
  out.Set("restored", PartJson(r.restored, RestoredJson));
  out.Set("ledger", PartJson(r.ledger, LedgerJson));
  out.Set("documentChanged", OptionalBoolJson(r.documentChanged));
  out.Set("scopeViolation", PartJson(r.scopeViolation, ScopeViolationJson));
  out.Set("capture", PartJson(r.capture, CaptureJson));
  out.Set("fallback", PartJson(r.fallback, FallbackJson));
  out.Set("lostEdits", PartJson(r.lostEdits, LostEditsJson));
  return out;
}

}  // namespace Korvane::CadV2
