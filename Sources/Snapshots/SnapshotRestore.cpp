// The store's side of a restore: the restore copy the host opens (never the snapshot's own
// file) and the rescue copy of what stands at the project's path, the check before the
// restored model is saved over that path, and the removal of the restore copy afterwards.
// Main thread.

#include <filesystem>
#include <system_error>

#include "Foundation/TextShapes.h"
#include "Platform/OS/FileSystem.h"
#include "Snapshots/RestoreCopies.h"
#include "Snapshots/SnapshotPaths.h"
#include "Snapshots/SnapshotStore.h"

namespace Korvane::CadV2 {
namespace {

namespace fs = std::filesystem;

constexpr int kNameTries = 1000;

// Anything at the path, a dangling link included; a status error counts as nothing.
bool SomethingAt(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(fs::path(path), error);
  return !error && fs::exists(status);
}

}  // namespace

// Finds a number at which both copy names are free, reserves and fills the rescue copy first, then
// the restore copy. The two output paths are set only on success, and a failure on the way removes
// what this try had reserved. No snapshot is copied until the project's file has its rescue copy,
// when it needs one.
bool SnapshotStore::PrepareRestore(const SnapshotRecord& record, const std::string& projectPath,
                                   std::string& restoreCopyPath, std::string& rescueCopyPath,
                                   std::string& message) const {
  // Cleared before the first check, so a caller that gets false never sees paths from an earlier
  // restore.
  restoreCopyPath.clear();
  rescueCopyPath.clear();
  const std::string folder = fs::path(record.path).parent_path().string();

  if (!projectPath.empty() && IsInSnapshotStore(record, projectPath)) {
    message = "the project's file " + projectPath +
              " is in the snapshot store (an earlier restore could not save it to its own path, or it was opened "
              "from there): save it where you want it first (File > Save As); nothing was restored";
    return false;
  }
  bool rescueNeeded = false;
  // A project without a path has nothing on disk to rescue, so only the restore copy is made.
  if (!projectPath.empty()) {
    std::string inspectMessage;
    if (!InspectProjectPath(projectPath, rescueNeeded, inspectMessage)) {
      message = inspectMessage + ", so the restore could keep no copy of the project's file; nothing was restored";
      return false;
    }
  }

  int n = NextCopyNumber(folder, record);
  for (int tries = 0; tries < kNameTries; ++tries, ++n) {
    const std::string number = std::to_string(n);
    const std::string rescue = JoinPath(folder, "ondisk-" + record.snapshotId + "-" + number + record.extension);
    const std::string restore = JoinPath(folder, "restore-" + record.snapshotId + "-" + number + record.extension);
    // Both names carry the same number, so one taken name rules out the pair: with "ondisk-...-3"
    // present and "restore-...-3" free, the loop goes on to 4.
    if (SomethingAt(rescue) || SomethingAt(restore)) continue;

    if (rescueNeeded) {
      // The check above can be outdated by now, so the name is claimed first and the copy then
      // written over the claimed file.
      const int reserved = ReserveFileName(rescue);
      // Nothing of this try exists yet, so the next number needs no clean-up.
      if (reserved == kNameTaken) continue;
      if (reserved == kCannotCreate) {
        message = "the rescue copy of the project's file could not be created (" + rescue + "); nothing was restored";
        return false;
      }
      const Platform::OS::FileCreateResult copied = Platform::OS::CopyFileOver(projectPath, rescue);
      if (!copied.Ok()) {
        // The reserved file may be empty or half written, and left there it would pass for a
        // rescue copy.
        RemoveFileQuietly(rescue);
        message = "the rescue copy of the project's file could not be written (" + copied.error.message() +
                  "); nothing was restored";
        return false;
      }
    }

    const int reserved = ReserveFileName(restore);
    if (reserved == kReserved) {
      const Platform::OS::FileCreateResult copied = Platform::OS::CopyFileOver(record.path, restore);
      if (copied.Ok()) {
        restoreCopyPath = restore;
        // An empty rescue path on success means nothing was at the project's path;
        // CheckProjectPathUnchanged relies on that.
        if (rescueNeeded) rescueCopyPath = rescue;
        return true;
      }
      RemoveFileQuietly(restore);
      // The rescue copy is of no use without a restore, and the project's own file has not been
      // touched.
      if (rescueNeeded) RemoveFileQuietly(rescue);
      message = "the snapshot could not be copied for the restore (" + copied.error.message() +
                "); nothing was restored";
      return false;
    }
    // Dropped before trying again as well as before giving up; otherwise each lost race for the
    // restore name would leave a rescue copy behind.
    if (rescueNeeded) RemoveFileQuietly(rescue);
    if (reserved == kNameTaken) continue;
    message = "the snapshot could not be copied for the restore (" + restore +
              " cannot be created); nothing was restored";
    return false;
  }
  message = "no free restore file name for " + record.snapshotId + " in " + folder + " after " +
            std::to_string(kNameTries) + " tries; nothing was restored";
  return false;
}

// True means the path is either free or holds a regular file, and isFile tells which. Whatever
// cannot be read or is something else gives false with a message that callers can build on.
bool SnapshotStore::InspectProjectPath(const std::string& path, bool& isFile, std::string& message) {
  isFile = false;
  std::error_code error;
  // Links are followed here, unlike in SomethingAt, so a link to a regular file counts as a file.
  const fs::file_status status = fs::status(fs::path(path), error);
  // The host's "file not found" and "path not found" are these two here.
  if (status.type() == fs::file_type::not_found &&
      (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)) {
    return true;
  }
  if (error) {
    message = "whether anything is at " + path + " cannot be read (" + error.message() + ")";
    return false;
  }
  if (fs::is_directory(status)) {
    message = "a folder is at " + path + ", not a file";
    return false;
  }
  if (fs::is_regular_file(status)) {
    isFile = true;
    return true;
  }
  message = "what is at " + path + " is not a file";
  return false;
}

// Looks at the path again just before the save. Without a rescue copy the path was free when the
// restore was prepared, so a file there now would be overwritten with no copy of it kept.
bool SnapshotStore::CheckProjectPathUnchanged(const std::string& projectPath, const std::string& rescueCopyPath,
                                              std::string& message) {
  // The rescue copy holds what was at the path.
  if (!rescueCopyPath.empty()) return true;
  bool isFile = false;
  if (!InspectProjectPath(projectPath, isFile, message)) return false;
  if (isFile) {
    message = "a file appeared at " + projectPath + " after the restore found nothing there, and no copy of it was kept";
    return false;
  }
  return true;
}

// Deletes a file only when it lies in the snapshot's folder and bears a restore name for this
// snapshot, so a path to some other file is left alone.
bool SnapshotStore::RemoveRestoreCopy(const SnapshotRecord& record, const std::string& openedPath) {
  if (openedPath.empty()) return false;
  const fs::path opened(openedPath);
  // The folders are compared as text with ASCII case ignored. The same folder spelled another way,
  // such as through a link, does not match, and the copy stays.
  if (LowerAscii(opened.parent_path().string()) != LowerAscii(fs::path(record.path).parent_path().string())) {
    return false;
  }
  if (MatchNumberedName(opened.filename().string(), "restore-" + record.snapshotId + "-", record.extension) == 0) {
    return false;
  }
  std::error_code error;
  // Removing a file that is already gone is no error but returns false, so true means this call
  // deleted it.
  const bool removed = fs::remove(opened, error);
  return removed && !error;
}

}  // namespace Korvane::CadV2
