// Listing a document folder and pruning old copies against the store's three caps: copies
// per document, bytes per document (leftovers count) and bytes over all documents. Data files
// that a dead take left without a sidecar are removed first.

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <system_error>

#include "Foundation/TextShapes.h"
#include "Foundation/WireTime.h"
#include "Platform/OS/FileSystem.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotPaths.h"
#include "Snapshots/SnapshotSidecar.h"
#include "Snapshots/SnapshotStore.h"

namespace Korvane::CadV2 {
namespace {

namespace fs = std::filesystem;

bool IsSnapshot(const SnapshotListing& entry) { return !entry.leftover && !entry.snapshotId.empty(); }

bool PlanProtected(const SnapshotListing& entry, const std::vector<std::string>& protectedPlans) {
  return entry.planId &&
         std::find(protectedPlans.begin(), protectedPlans.end(), *entry.planId) != protectedPlans.end();
}

// Indices of the entries stably sorted by their time, oldest first.
std::vector<std::size_t> OldestFirst(const std::vector<SnapshotListing>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&entries](std::size_t a, std::size_t b) { return entries[a].takenAt < entries[b].takenAt; });
  return order;
}

// Removes every file of the entry; the entry goes only when none of them failed.
bool RemoveEntry(SnapshotListing& entry, std::vector<std::string>& removed) {
  bool failed = false;
  for (const fs::path& file : entry.files) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_type::not_found) continue;
    if (error) {
      failed = true;
      continue;
    }
    if (!fs::remove(file, error) || error) failed = true;
  }
  if (failed) return false;
  for (const fs::path& file : entry.files) removed.push_back(file.string());
  entry.present = false;
  return true;
}

// A take that died during its copy left a data file that no listing shows and no cap would
// ever count. One last written before the take in progress began is no take still copying;
// a take still hashing or writing its sidecar (another process's) holds its copy, and once
// the hold is ours a sidecar that has turned up meanwhile keeps the file too.
void RemoveOrphans(std::vector<SnapshotListing>& entries, std::int64_t takeStartedAt,
                   std::vector<std::string>& removed) {
  for (SnapshotListing& entry : entries) {
    if (!entry.orphan || entry.takenAt >= takeStartedAt) continue;
    const fs::path& file = entry.files.front();
    const Platform::OS::FileHold hold = Platform::OS::TryHoldFile(file.string());
    if (!hold.Held()) continue;
    std::error_code error;
    if (fs::exists(fs::path(file).replace_extension(".json"), error) || error) continue;
    RemoveEntry(entry, removed);
  }
}

// Steps the enumeration on; a failure leaves through the file-system error the callers expect.
void Advance(fs::directory_iterator& it, const fs::path& folder) {
  std::error_code error;
  it.increment(error);
  if (error) throw fs::filesystem_error("directory_iterator::operator++", folder, error);
}

// The folder as it is named after resolving what exists of it, for comparing two folders.
std::string ComparableFolder(const fs::path& folder) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(folder, error);
  return LowerAscii((error ? folder : canonical).string());
}

}  // namespace

std::vector<SnapshotListing> SnapshotStore::List(const std::string& folder) {
  std::vector<SnapshotListing> entries;
  std::error_code error;
  if (!fs::is_directory(fs::path(folder), error)) return entries;

  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder), end; it != end; Advance(it, folder)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> sidecarStems;
  for (const fs::path& file : files) {
    if (LowerAscii(file.extension().string()) == ".json") sidecarStems.insert(file.stem().string());
  }

  for (const fs::path& file : files) {
    const std::string stem = file.stem().string();
    const std::string extension = LowerAscii(file.extension().string());
    if (extension == ".json" && IsSnapshotId(stem)) {
      const std::optional<JsonValue> sidecar = ReadSidecar(file.string());
      if (!sidecar) continue;  // hides its data file too, so pruning never removes it
      SnapshotListing entry;
      entry.folder = folder;
      entry.files.push_back(file);
      for (const fs::path& other : files) {
        if (other.stem().string() == stem && LowerAscii(other.extension().string()) != ".json") {
          entry.files.push_back(other);
        }
      }
      for (const fs::path& part : entry.files) entry.bytes += FileSizeOrZero(part.string());
      std::int64_t ticks = 0;
      const std::optional<std::string> takenAt = SidecarMember(*sidecar, "takenAt");
      entry.takenAt = takenAt && ParseRfc3339Ticks(*takenAt, ticks) ? ticks : LastWriteTicks(file.string());
      entry.snapshotId = SidecarMember(*sidecar, "snapshotId").value_or(stem);
      entry.planId = SidecarMember(*sidecar, "planId");
      entries.push_back(std::move(entry));
    } else if (IsLeftoverFileName(file.filename().string()) ||
               (IsSnapshotId(stem) && sidecarStems.count(stem) == 0)) {
      SnapshotListing entry;
      entry.folder = folder;
      entry.files.push_back(file);
      entry.bytes = FileSizeOrZero(file.string());
      entry.takenAt = LastWriteTicks(file.string());
      entry.leftover = true;
      entry.orphan = IsSnapshotId(stem);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::vector<std::string> SnapshotStore::Prune(const std::string& folder, const std::vector<std::string>& protectedPlans,
                                              std::int64_t estimate, std::int64_t takeStartedAt) {
  std::vector<std::string> removed;
  std::vector<SnapshotListing> entries = List(folder);
  RemoveOrphans(entries, takeStartedAt, removed);

  const std::vector<std::size_t> order = OldestFirst(entries);
  std::vector<std::size_t> snapshots;
  for (std::size_t i : order) {
    if (IsSnapshot(entries[i])) snapshots.push_back(i);
  }
  const std::size_t keep = keepNewest > 0 ? static_cast<std::size_t>(keepNewest) : 0;
  const std::set<std::size_t> newest(snapshots.end() - static_cast<std::ptrdiff_t>(std::min(keep, snapshots.size())),
                                     snapshots.end());
  auto isProtected = [&](std::size_t i) {
    return newest.count(i) > 0 || PlanProtected(entries[i], protectedPlans);
  };

  // The document's own caps: count and bytes, leftovers counting bytes only.
  for (std::size_t i : order) {
    std::int64_t bytes = 0;
    std::int32_t count = 0;
    for (const SnapshotListing& entry : entries) {
      if (!entry.present) continue;
      bytes += entry.bytes;
      if (IsSnapshot(entry)) ++count;
    }
    const bool overBytes = estimate + bytes > maxDocumentBytes;
    if (count + 1 <= maxSnapshotsPerDocument && !overBytes) break;
    SnapshotListing& entry = entries[i];
    if (entry.leftover || isProtected(i)) continue;
    if (!entry.snapshotId.empty() || overBytes) RemoveEntry(entry, removed);
  }

  // The total over all documents: other documents' copies go first, unprotected.
  std::vector<SnapshotListing> others;
  const std::string root = RootFolder();
  std::error_code rootError;
  if (!root.empty() && fs::is_directory(fs::path(root), rootError)) {
    const std::string own = ComparableFolder(fs::path(folder));
    for (fs::directory_iterator it(root), end; it != end; Advance(it, root)) {
      std::error_code typeError;
      if (!it->is_directory(typeError) || ComparableFolder(it->path()) == own) continue;
      std::vector<SnapshotListing> listed = List(it->path().string());
      RemoveOrphans(listed, takeStartedAt, removed);
      others.insert(others.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
  }
  std::vector<SnapshotListing> othersByTime;
  for (std::size_t i : OldestFirst(others)) othersByTime.push_back(std::move(others[i]));

  std::int64_t total = 0;
  for (const SnapshotListing& entry : othersByTime) {
    if (!entry.leftover) total += entry.bytes;
  }
  for (const SnapshotListing& entry : entries) {
    if (entry.present && !entry.leftover) total += entry.bytes;
  }
  for (SnapshotListing& entry : othersByTime) {
    if (estimate + total <= maxTotalBytes) return removed;
    if (entry.leftover) continue;
    if (RemoveEntry(entry, removed)) total -= entry.bytes;
  }
  for (std::size_t i : order) {
    if (estimate + total <= maxTotalBytes) break;
    SnapshotListing& entry = entries[i];
    if (!entry.present || entry.leftover || isProtected(i)) continue;
    if (RemoveEntry(entry, removed)) total -= entry.bytes;
  }
  return removed;
}

}  // namespace Korvane::CadV2
