/*
 * Writes a snapshot record as JSON text and reads such text back member by member. ReadSidecar
 * loads the file and hands it to ParseSidecar; SidecarMember then picks single texts out of the
 * object. An unreadable file, bad JSON and a missing member all come back as nothing.
 */
#include "Snapshots/SnapshotSidecar.h"

#include "Foundation/ParseJson.h"
#include "Foundation/WireTime.h"
#include "Snapshots/SnapshotPaths.h"

namespace Korvane::CadV2 {
namespace {

constexpr int kSidecarDepth = 8;

}  // namespace

std::string SidecarText(const SnapshotRecord& record) {
  JsonValue sidecar = JsonValue::MakeObject();
  sidecar.Set("snapshotId", JsonValue::MakeString(record.snapshotId));
  sidecar.Set("documentId", JsonValue::MakeString(record.documentId));
  sidecar.Set("sourcePath", JsonValue::MakeString(record.sourcePath));
  // Written as a number, so SidecarMember, which returns texts only, gives nothing for it.
  sidecar.Set("bytes", JsonValue::MakeInt(record.bytes));
  sidecar.Set("sha256", JsonValue::MakeString(record.sha256));
  sidecar.Set("takenAt", JsonValue::MakeString(FormatRfc3339(record.takenAt)));
  sidecar.Set("mode", JsonValue::MakeString(record.mode));
  // The member is written even without a plan, then holding a default JsonValue instead of a text.
  sidecar.Set("planId", record.planId ? JsonValue::MakeString(*record.planId) : JsonValue());
  sidecar.Set("commandId", JsonValue::MakeString(record.commandId));
  return sidecar.ToString();
}

std::optional<JsonValue> ParseSidecar(std::string_view text) {
  JsonParseResult parsed = ParseJson(text, kSidecarDepth, false);
  // Valid JSON such as an array or a bare number is refused too, since members are looked up by
  // key.
  if (!parsed.ok || !parsed.value.IsObject()) return std::nullopt;
  return std::move(parsed.value);
}

std::optional<JsonValue> ReadSidecar(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return std::nullopt;
  return ParseSidecar(text);
}

std::optional<std::string> SidecarMember(const JsonValue& sidecar, const char* key) {
  const JsonValue* member = sidecar.Find(key);
  if (member == nullptr || !member->IsString()) return std::nullopt;
  return std::string(member->Text());
}

}  // namespace Korvane::CadV2
