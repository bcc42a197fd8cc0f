#pragma once
// The file names and checks around the restore and rescue copies that a restore makes in a
// snapshot's folder: "restore-" or "ondisk-" + snapshot id + "-" + a number of 1 to 9 digits
// + the project's extension, the two copies of one restore sharing the number. Main thread.

#include <string>

#include "Snapshots/SnapshotStore.h"

namespace Korvane::CadV2 {

// The path's folder is a document folder of the store the record lives in.
bool IsInSnapshotStore(const SnapshotRecord& record, const std::string& path);
// One more than the highest number of any restore or rescue copy of the record in the
// folder (1 when there is none); an enumeration error is thrown as a filesystem_error.
int NextCopyNumber(const std::string& folder, const SnapshotRecord& record);
// The number between prefix and suffix (letters in either case), 0 when the name is not
// prefix + 1 to 9 digits + suffix.
int MatchNumberedName(const std::string& name, const std::string& prefix, const std::string& suffix);

enum : int { kReserved = 0, kNameTaken = 1, kCannotCreate = 2 };
// Creates an empty file exclusively, so that no other process can take the name.
int ReserveFileName(const std::string& path);
void RemoveFileQuietly(const std::string& path);

// Empty when a snapshot with this extension may be restored into the project at the path.
std::string CheckSoloTarget(const std::string& projectPath, const std::string& snapshotExtension);
// Words for a kind of project file, from its lower-case extension.
std::string ProjectFileKindText(const std::string& extension);

}  // namespace Korvane::CadV2
