#pragma once
// The JSON sidecar beside each snapshot copy: one compact object, members in a fixed order.
// Readers are tolerant: only a sidecar that reads whole and parses as an object counts.

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/JsonValue.h"
#include "Snapshots/SnapshotStore.h"

namespace Korvane::CadV2 {

// {"snapshotId","documentId","sourcePath","bytes","sha256","takenAt","mode","planId","commandId"}
std::string SidecarText(const SnapshotRecord& record);

// The sidecar's object, or nothing when the text is not a JSON object.
[[nodiscard]] std::optional<JsonValue> ParseSidecar(std::string_view text);
// ParseSidecar of the file, or nothing when it cannot be read.
[[nodiscard]] std::optional<JsonValue> ReadSidecar(const std::string& path);

// A text member, or nothing when it is missing or not a text.
[[nodiscard]] std::optional<std::string> SidecarMember(const JsonValue& sidecar, const char* key);

}  // namespace Korvane::CadV2
