/*
 * Names, numbers and checks the files a restore works with. NextCopyNumber scans a snapshot folder
 * through MatchNumberedName to find an unused number, and ReserveFileName then claims a name by
 * creating it. IsInSnapshotStore and CheckSoloTarget answer whether a path lies in the store and
 * whether a project may take the snapshot.
 */
#include "Snapshots/RestoreCopies.h"

#include <filesystem>
#include <system_error>

#include "Foundation/TextShapes.h"
#include "Platform/OS/FileSystem.h"
#include "Snapshots/SnapshotNames.h"

namespace Korvane::CadV2 {
namespace {

namespace fs = std::filesystem;

// Absolute and lexically normal; false when the path cannot be made absolute.
bool Normal(const std::string& path, fs::path& out) {
  if (path.empty()) return false;
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return false;
  out = absolute.lexically_normal();
  return true;
}

// Resolving fails for a folder that does not exist, for example; the lexical path is then used as
// it is.
fs::path CanonicalOrSame(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

// The error is rethrown with the folder's path. Ending the scan quietly instead would give a
// number that is too low.
void Advance(fs::directory_iterator& it, const fs::path& folder) {
  std::error_code error;
  it.increment(error);
  if (error) throw fs::filesystem_error("directory_iterator::operator++", folder, error);
}

}  // namespace

bool IsInSnapshotStore(const SnapshotRecord& record, const std::string& path) {
  fs::path normalPath;
  fs::path normalRecord;
  if (!Normal(path, normalPath) || !Normal(record.path, normalRecord)) return false;
  const fs::path folder = CanonicalOrSame(normalPath.parent_path());
  // Two levels up from the snapshot file: for root/archicad-.../snap.pln this is root, which must
  // equal the parent of the tested path's folder. Links are resolved on both sides so that
  // different spellings of one folder still match.
  const fs::path root = CanonicalOrSame(normalRecord.parent_path().parent_path());
  if (!IsSnapshotFolderName(folder.filename().string())) return false;
  return LowerAscii(folder.parent_path().string()) == LowerAscii(root.string());
}

int NextCopyNumber(const std::string& folder, const SnapshotRecord& record) {
  const std::string restorePrefix = "restore-" + record.snapshotId + "-";
  const std::string rescuePrefix = "ondisk-" + record.snapshotId + "-";
  // Both kinds of copy feed one maximum, so a number is free for the pair. With restore number 2
  // and ondisk number 5 present the answer is 6; gaps are not filled.
  int highest = 0;
  const fs::path root(folder);
  for (fs::directory_iterator it(root), end; it != end; Advance(it, root)) {
    const std::string name = it->path().filename().string();
    const int restore = MatchNumberedName(name, restorePrefix, record.extension);
    const int rescue = MatchNumberedName(name, rescuePrefix, record.extension);
    if (restore > highest) highest = restore;
    if (rescue > highest) highest = rescue;
  }
  return highest + 1;
}

int MatchNumberedName(const std::string& nameIn, const std::string& prefixIn, const std::string& suffixIn) {
  const std::string name = LowerAscii(nameIn);
  const std::string prefix = LowerAscii(prefixIn);
  const std::string suffix = LowerAscii(suffixIn);
  // Requires at least one character between prefix and suffix, and keeps the substring lengths
  // below from wrapping round.
  if (name.size() <= prefix.size() + suffix.size()) return 0;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Nine digits reach at most 999999999, which fits a 32-bit int. Leading zeros are accepted, so
  // "012" gives 12, while "000" gives 0 and reads as no match.
  if (digits.size() > 9) return 0;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

int ReserveFileName(const std::string& path) {
  // The exclusive creation is what holds the name against another process.
  const Platform::OS::FileCreateResult created = Platform::OS::WriteFileExclusive(path, {});
  if (created.created) return kReserved;
  std::error_code error;
  // Creation failed, so this tells a name already in use from a folder that cannot be written. The
  // link itself is examined, so a dangling link also counts as taken.
  const fs::file_status status = fs::symlink_status(fs::path(path), error);
  if (error || !fs::exists(status)) return kCannotCreate;
  return kNameTaken;
}

void RemoveFileQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(fs::path(path), ignored);
}

std::string CheckSoloTarget(const std::string& projectPath, const std::string& snapshotExtension) {
  const std::size_t slash = projectPath.find_last_of("\\/");
  // The folder part is cut off first so that a dot in a folder name is not taken for the
  // extension: "a.b\House" has none, "a.b\House.PLN" gives ".pln".
  const std::string name = slash == std::string::npos ? projectPath : projectPath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string x = dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
  const std::string y = LowerAscii(snapshotExtension);
  if (x == ".pln" && y == ".pln") return {};
  // When both extensions are wrong, the message names the project's file.
  const std::string kind = x != ".pln" ? "the project's file is " + ProjectFileKindText(x)
                                       : "the snapshot is " + ProjectFileKindText(y);
  return "a snapshot is restored into a solo project (.pln) only: " + kind +
         ", and the restore would save it back as a solo project, changing its type";
}

std::string ProjectFileKindText(const std::string& extension) {
  if (extension == ".pla") return "an archive project (.pla)";
  if (extension == ".tpl") return "a template (.tpl)";
  if (extension.empty()) return "a file with no extension";
  return "a " + extension + " file";
}

}  // namespace Korvane::CadV2
