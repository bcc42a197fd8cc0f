/*
 * Takes snapshots of a project and answers questions about those taken. Take prunes the document's
 * folder, has the project saved, copies the saved file, and writes a sidecar with the copy's hash.
 * Only when both files stand does it enter the record in the registry and, for a plan's first
 * snapshot, in planSnapshots. The lookups and ShouldSnapshot answer from these two in memory,
 * while Verify goes back to the files.
 */
#include "Snapshots/SnapshotStore.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "Foundation/WireTime.h"
#include "Platform/OS/FileSystem.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotPaths.h"
#include "Snapshots/SnapshotSidecar.h"

namespace Korvane::CadV2 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSaveThenCopy = "save_then_copy";

// For clean-up after a failure that already has its own message; a second error here would only
// hide it.
void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(fs::path(path), ignored);
}

// An empty text counts as blank too, as the search finds nothing in it.
bool OnlyBlanks(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

SnapshotStore::SnapshotStore(EnvLookup envLookupIn, std::int32_t maxSnapshotsPerDocumentIn,
                             std::int64_t maxDocumentBytesIn, std::int64_t maxTotalBytesIn, std::int32_t keepNewestIn)
    : envLookup(std::move(envLookupIn)),
      maxSnapshotsPerDocument(maxSnapshotsPerDocumentIn),
      maxDocumentBytes(maxDocumentBytesIn),
      maxTotalBytes(maxTotalBytesIn),
      keepNewest(keepNewestIn) {}

// Uses LOCALAPPDATA, or the temporary folder when that is unset or blank. An empty result means
// neither could be had, and the reason goes to error only if the caller passed one.
std::string SnapshotStore::RootFolder(std::string* error) const {
  std::optional<std::string> base = envLookup ? envLookup("LOCALAPPDATA") : std::nullopt;
  if (!base || OnlyBlanks(*base)) {
    // The temporary folder's failure is a value here, so that a take and the installation
    // line can say why instead of leaving through an exception.
    std::error_code failed;
    const fs::path temp = fs::temp_directory_path(failed);
    if (failed) {
      if (error) *error = "temp_directory_path: " + failed.message();
      return {};
    }
    base = temp.string();
  }
  return JoinPath(JoinPath(*base, "KorvaneAI"), "snapshots-production");
}

std::string SnapshotStore::DocumentFolder(const std::string& documentId) const {
  const std::string root = RootFolder();
  return root.empty() ? std::string() : JoinPath(root, SnapshotFolderName(documentId));
}

// Every return before the save leaves outcome.saved false; after it, saved stays true even when
// the snapshot fails, so the caller can tell whether the model reached the disk. The order
// matters: prune to make room, save, copy, hash, write the sidecar, register.
SnapshotOutcome SnapshotStore::Take(const SnapshotSource& source, const std::string& mode,
                                    const std::optional<std::string>& planId, const std::string& commandId,
                                    const std::optional<UndoMark>& undoMark, const SaveFunction& save,
                                    std::optional<std::int64_t> takenAt) {
  SnapshotOutcome outcome;
  if (source.sourcePath.empty()) {
    outcome.message = "the project has never been saved (snapshot mode needs_path); save it in ARCHICAD first";
    return outcome;
  }
  if (mode != kSaveThenCopy) {
    outcome.message = "no snapshot in mode " + mode;
    return outcome;
  }
  if (!save) {
    outcome.message = "save_then_copy without a save";
    return outcome;
  }
  const std::int64_t at = takenAt.value_or(NowTicks());
  // A steady clock measures the duration, since the wall clock may be set while the take runs.
  const auto started = std::chrono::steady_clock::now();

  std::string rootError;
  const std::string root = RootFolder(&rootError);
  if (root.empty()) {
    outcome.message = rootError;
    return outcome;
  }
  // Same folder as DocumentFolder gives, built here because the reason for a missing root is
  // needed for the message.
  const std::string folder = JoinPath(root, SnapshotFolderName(source.documentId));
  std::error_code folderError;
  fs::create_directories(fs::path(folder), folderError);
  if (!folderError) {
    std::error_code statusError;
    if (!fs::is_directory(fs::path(folder), statusError)) {
      // The status can be read without error and still not be a folder; an error is made up then,
      // so that one check below covers both cases.
      folderError = statusError ? statusError : std::make_error_code(std::errc::not_a_directory);
    }
  }
  if (folderError) {
    outcome.message = "the snapshot folder cannot be created (" + folderError.message() + ")";
    return outcome;
  }

  // Remembered even if this take fails later. A take without a plan then protects the last plan's
  // snapshots from the document's pruning.
  if (planId) lastPlanId = planId;
  std::vector<std::string> protectedPlans;
  if (planId) {
    protectedPlans.push_back(*planId);
  } else if (lastPlanId) {
    protectedPlans.push_back(*lastPlanId);
  }

  // The newest snapshot's size stands in for the copy to come, so no extra read of the
  // project's file is needed once the document has one.
  const std::vector<SnapshotListing> listed = List(folder);
  const SnapshotListing* newest = nullptr;
  for (const SnapshotListing& entry : listed) {
    if (entry.leftover || entry.snapshotId.empty()) continue;
    // On equal times the later entry wins, which agrees with the stable oldest-first order that
    // Prune uses.
    if (newest == nullptr || entry.takenAt >= newest->takenAt) newest = &entry;
  }
  const std::int64_t estimate = newest ? newest->bytes : FileSizeOrZero(source.sourcePath);
  // Pruning runs before the copy exists, so Prune adds the estimate to the bytes and one to the
  // count. With a cap of 10 and 10 copies present, 10 + 1 is over and the oldest unprotected copy
  // goes.
  lastPruned = Prune(folder, protectedPlans, estimate, at);

  std::string saveError;
  // The copy is made from the file on disk, so without this save it would miss the model's unsaved
  // changes.
  if (!save(saveError)) {
    outcome.message = "ARCHICAD could not save the project before the snapshot (" + saveError +
                      "); your model was not saved";
    return outcome;
  }
  outcome.saved = true;

  SnapshotRecord record;
  // Data file and sidecar share the id as their stem, by which List pairs them and Verify finds
  // the sidecar.
  record.snapshotId = NewSnapshotId(at);
  const std::string extension = fs::path(source.sourcePath).extension().string();
  record.extension = extension.empty() ? ".pln" : extension;
  record.path = JoinPath(folder, record.snapshotId + record.extension);
  const std::string sidecarPath = JoinPath(folder, record.snapshotId + ".json");

  std::error_code sourceError;
  if (!fs::exists(fs::path(source.sourcePath), sourceError) || sourceError) {
    outcome.message = "the snapshot file could not be written (the project's file is not on disk: " +
                      source.sourcePath + "); your model was saved";
    return outcome;
  }

  // Only files this take made are removed again: a name that was already taken belongs to
  // another snapshot.
  // Held until the sidecar is written: without one, another process's pruning could take
  // the copy for a dead take's leftover.
  Platform::OS::FileHold held;
  const Platform::OS::FileCreateResult copied =
      Platform::OS::CopyFileExclusive(source.sourcePath, record.path, &held);
  if (!copied.Ok()) {
    // Unless created is set, the file at this path is not this take's and must stay.
    if (copied.created) RemoveQuietly(record.path);
    outcome.message = "the snapshot file could not be written (" + copied.error.message() + "); your model was saved";
    return outcome;
  }
  record.bytes = FileSizeOrZero(record.path);
  // FileSizeOrZero gives 0 for an empty copy and for an unreadable size; neither can serve as a
  // snapshot.
  if (record.bytes == 0) {
    RemoveQuietly(record.path);
    outcome.message = "the snapshot file could not be written (an empty copy); your model was saved";
    return outcome;
  }
  // The hash is read from the copy, not from the project's file, so it describes what a restore
  // will use.
  record.sha256 = Sha256OfFile(record.path);
  if (record.sha256.empty()) {
    RemoveQuietly(record.path);
    outcome.message = "the snapshot file could not be read back; your model was saved";
    return outcome;
  }

  record.documentId = source.documentId;
  record.sourcePath = source.sourcePath;
  record.mode = mode;
  record.planId = planId;
  record.commandId = commandId;
  record.takenAt = at;
  record.undoMark = undoMark;
  const Platform::OS::FileCreateResult sidecar = Platform::OS::WriteFileExclusive(sidecarPath, SidecarText(record));
  if (!sidecar.Ok()) {
    if (sidecar.created) RemoveQuietly(sidecarPath);
    RemoveQuietly(record.path);
    outcome.message = "the snapshot file could not be written (the sidecar failed); your model was saved";
    return outcome;
  }
  // The copy may have been deleted before the hold was taken. Only the sidecar is removed then, as
  // whatever is at the copy's path now is not the held file.
  if (!held.IsFileAt(record.path)) {
    RemoveQuietly(sidecarPath);
    outcome.message = "the snapshot file could not be written (it was removed while it was taken); your model was saved";
    return outcome;
  }

  // Covers pruning and the save as well as the copy, hash and sidecar.
  record.takeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // A copy over the cap is still a success and only gets a note; refusing it would leave a large
  // project without any snapshot.
  if (record.bytes > maxDocumentBytes) {
    record.note = "the snapshot (" + std::to_string(record.bytes) + " bytes) alone exceeds the document cap of " +
                  std::to_string(maxDocumentBytes) + " bytes; it is kept";
  }
  // The registry gets its own copy, so the record can be moved into the outcome below.
  registry[record.snapshotId] = record;
  // The plan keeps its first snapshot, the state before its first action. Later takes of the same
  // plan are registered but do not replace it.
  if (planId && planSnapshots.find(*planId) == planSnapshots.end()) planSnapshots[*planId] = record.snapshotId;
  outcome.ok = true;
  outcome.record = std::move(record);
  return outcome;
}

// Three hashes must agree: the one in the sidecar, the one in the record and the one computed now.
// A change to the copy or to either stored hash therefore shows. The file is hashed last, after
// the cheaper checks have passed.
bool SnapshotStore::Verify(const SnapshotRecord& record) const {
  std::error_code error;
  if (!fs::exists(fs::path(record.path), error) || error) return false;
  const std::string sidecarPath = fs::path(record.path).replace_extension(".json").string();
  if (!fs::exists(fs::path(sidecarPath), error) || error) return false;
  const std::optional<JsonValue> sidecar = ReadSidecar(sidecarPath);
  if (!sidecar) return false;
  const std::optional<std::string> written = SidecarMember(*sidecar, "sha256");
  if (!written) return false;
  const std::string digest = Sha256OfFile(record.path);
  return !digest.empty() && *written == digest && digest == record.sha256;
}

// Points into the registry, not at a copy, so the store must outlive the pointer, and a caller
// that needs the record for longer should copy it.
const SnapshotRecord* SnapshotStore::Find(const std::string& snapshotId) const {
  const auto it = registry.find(snapshotId);
  return it == registry.end() ? nullptr : &it->second;
}

// An id that exists but belongs to another document gives null as well, so one project cannot pick
// up another's snapshot.
const SnapshotRecord* SnapshotStore::FindForDocument(const std::string& snapshotId,
                                                     const std::string& documentId) const {
  const SnapshotRecord* record = Find(snapshotId);
  return record != nullptr && record->documentId == documentId ? record : nullptr;
}

// Goes from plan to id to record, and so finds the plan's first snapshot.
const SnapshotRecord* SnapshotStore::FindForPlan(const std::optional<std::string>& planId) const {
  if (!planId) return nullptr;
  const auto it = planSnapshots.find(*planId);
  return it == planSnapshots.end() ? nullptr : Find(it->second);
}

// Only asks and changes nothing: Take marks the plan once it succeeds, so after a failed take
// "before_plan" still says yes. Without a plan id it says yes each time, and an unknown policy
// means no.
bool SnapshotStore::ShouldSnapshot(const std::optional<std::string>& snapshotPolicy,
                                   const std::optional<std::string>& planId) const {
  if (!snapshotPolicy) return false;
  if (*snapshotPolicy == "before_action") return true;
  if (*snapshotPolicy == "before_plan") return !planId || planSnapshots.find(*planId) == planSnapshots.end();
  return false;
}

}  // namespace Korvane::CadV2
