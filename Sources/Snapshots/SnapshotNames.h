#pragma once
// The names in the snapshot store: one folder per document, snapshot ids, and the restore
// and rescue copies ("leftovers") that restores leave beside the snapshots.

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane::CadV2 {

// "archicad-" + the first 32 hex characters of the SHA-256 of the document id's bytes.
std::string SnapshotFolderName(std::string_view documentId);
// 41 characters, "archicad-" and 32 hex digits (letters in either case).
bool IsSnapshotFolderName(std::string_view name);

// "snap-YYYYMMDD-HHMMSS-" + 8 random lower-case hex digits, the time in UTC.
std::string NewSnapshotId(std::int64_t ticks);
bool IsSnapshotId(std::string_view text);

// A restore, rescue or on-disk copy of a project file (letters in either case).
bool IsLeftoverFileName(std::string_view name);

}  // namespace Korvane::CadV2
