#pragma once
// Byte copies ("snapshots") of the open project's file, taken just before a signed modelling
// step runs, so that the project can later be returned to the state before it. A take saves
// the project through the caller's save function, copies its file into the document's folder
// under the store root, writes the JSON sidecar and registers the copy; every take first
// prunes old copies against three caps.
//
// A member of the write host; lives on ARCHICAD's main thread and is used only there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Snapshots/UndoLedger.h"

namespace Korvane::CadV2 {

// One registered snapshot copy.
struct SnapshotRecord {
  std::string snapshotId;
  std::string path;  // the data file
  std::string documentId;
  std::string sourcePath;  // the project's file that was copied
  std::string extension = ".pln";  // of the project's file, dot included, case kept
  std::int64_t bytes = 0;
  std::int64_t takeMs = 0;  // the whole take, save included
  std::string sha256;
  std::string mode = "save_then_copy";
  std::optional<std::string> planId;
  std::string commandId;
  std::int64_t takenAt = 0;  // ticks
  std::optional<UndoMark> undoMark;
  std::string note;  // set when the copy alone is over the document cap
};

struct [[nodiscard]] SnapshotOutcome {
  bool ok = false;
  std::string message;  // why, when not ok
  bool saved = false;   // the save function reported success
  std::optional<SnapshotRecord> record;  // exactly when ok
};

struct SnapshotSource {
  std::string documentId;
  std::string sourcePath;  // empty for a project never saved
};

// One snapshot, or one leftover file, found on disk.
struct SnapshotListing {
  std::string folder;
  // A snapshot's sidecar first, then the other files of its stem; a leftover's one file.
  std::vector<std::filesystem::path> files;
  std::int64_t bytes = 0;
  std::int64_t takenAt = 0;
  std::string snapshotId;  // empty for leftovers
  std::optional<std::string> planId;
  bool leftover = false;
  // A data file whose sidecar was never written (a take that died during its copy): a
  // leftover that pruning removes once it is older than the take in progress.
  bool orphan = false;
  bool present = true;  // cleared once pruning removed the files
};

class SnapshotStore {
 public:
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
  // Saves the open project in place; false with the reason in the error text.
  using SaveFunction = std::function<bool(std::string& error)>;

  SnapshotStore(EnvLookup envLookup, std::int32_t maxSnapshotsPerDocument, std::int64_t maxDocumentBytes,
                std::int64_t maxTotalBytes, std::int32_t keepNewest);

  // LOCALAPPDATA (else the temporary folder) / KorvaneAI / snapshots-production; empty with
  // the reason in error when no folder can be named.
  std::string RootFolder(std::string* error = nullptr) const;
  std::string DocumentFolder(const std::string& documentId) const;

  SnapshotOutcome Take(const SnapshotSource& source, const std::string& mode, const std::optional<std::string>& planId,
                       const std::string& commandId, const std::optional<UndoMark>& undoMark, const SaveFunction& save,
                       std::optional<std::int64_t> takenAt = std::nullopt);

  // The snapshots and leftovers in one document folder, in path order.
  static std::vector<SnapshotListing> List(const std::string& folder);
  // Removes the orphans last written before `takeStartedAt` (ticks), then old copies until a
  // new one of `estimate` bytes fits the caps; the removed paths.
  std::vector<std::string> Prune(const std::string& folder, const std::vector<std::string>& protectedPlans,
                                 std::int64_t estimate, std::int64_t takeStartedAt);

  // The copy and its sidecar are there and both still carry the registered digest.
  [[nodiscard]] bool Verify(const SnapshotRecord& record) const;
  const SnapshotRecord* Find(const std::string& snapshotId) const;
  const SnapshotRecord* FindForDocument(const std::string& snapshotId, const std::string& documentId) const;
  const SnapshotRecord* FindForPlan(const std::optional<std::string>& planId) const;

  // Whether a command with this snapshot policy and plan asks for a snapshot now.
  bool ShouldSnapshot(const std::optional<std::string>& snapshotPolicy, const std::optional<std::string>& planId) const;

  const std::vector<std::string>& LastPruned() const { return lastPruned; }

  // Restores (SnapshotRestore.cpp). The restore copy of the snapshot and, when a file stands
  // at the project's path, a rescue copy of it, both new files in the snapshot's folder; on
  // false nothing this call made is left and the message says why.
  [[nodiscard]] bool PrepareRestore(const SnapshotRecord& record, const std::string& projectPath,
                                    std::string& restoreCopyPath, std::string& rescueCopyPath,
                                    std::string& message) const;
  // True when nothing (isFile false) or a regular file (isFile true) is at the path.
  [[nodiscard]] static bool InspectProjectPath(const std::string& path, bool& isFile, std::string& message);
  // Whether the restored model may be saved over the project's path.
  [[nodiscard]] static bool CheckProjectPathUnchanged(const std::string& projectPath, const std::string& rescueCopyPath,
                                                      std::string& message);
  // True when the opened file was this snapshot's restore copy and it was deleted.
  [[nodiscard]] static bool RemoveRestoreCopy(const SnapshotRecord& record, const std::string& openedPath);

 private:
  EnvLookup envLookup;
  std::int32_t maxSnapshotsPerDocument;
  std::int64_t maxDocumentBytes;
  std::int64_t maxTotalBytes;
  std::int32_t keepNewest;
  std::map<std::string, SnapshotRecord> registry;
  std::map<std::string, std::string> planSnapshots;  // plan id -> its first snapshot
  std::optional<std::string> lastPlanId;
  std::vector<std::string> lastPruned;
};

}  // namespace Korvane::CadV2
