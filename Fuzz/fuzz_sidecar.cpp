// The snapshot sidecar reader on arbitrary texts: the parse, the members the listing and the
// verification read (with the time read back in ticks), and the listing of a folder that
// holds the text as a sidecar beside its data file. A sidecar written from pieces of the
// input reads back with the same members.

#include "Foundation/JsonValue.h"
#include "Foundation/WireTime.h"
#include "Fuzz/FuzzSupport.h"
#include "Snapshots/SnapshotSidecar.h"
#include "Snapshots/SnapshotStore.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::CadV2;
namespace fs = std::filesystem;
using KorvaneFuzz::AllJsonTexts;
using KorvaneFuzz::Check;
using KorvaneFuzz::SplitAtNul;

constexpr char kStem[] = "snap-20270115-080000-0a1b2c3d";

// A folder of this run, in memory where the system has one: the listing runs on every input.
struct RunFolder {
  fs::path path;
  RunFolder() {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path = base / ("korvane-fuzz-sidecar-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& Folder() {
  static const RunFolder folder;
  return folder.path;
}

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A time the reader takes writes out and reads back to the same millisecond, while its
// year still has the four digits the text allows (a zone offset can move it out).
void CheckTakenAt(const std::optional<std::string>& takenAt) {
  std::int64_t ticks = 0;
  if (!takenAt || !ParseRfc3339Ticks(*takenAt, ticks)) return;
  const std::int64_t ticksPerDay = 86400 * kTicksPerSecond;
  if (ticks < DaysFromCivil(1, 1, 1) * ticksPerDay || ticks >= DaysFromCivil(10000, 1, 1) * ticksPerDay) return;
  std::int64_t again = 0;
  Check(ParseRfc3339Ticks(FormatRfc3339(ticks), again));
  const std::int64_t ms = kTicksPerSecond / 1000;
  Check(again == ticks - ((ticks % ms) + ms) % ms);
}

// The folder holds the text as the sidecar of one data file: a sidecar that reads is one
// snapshot of both files; one that does not hides its data file, which is no orphan either.
void CheckListing(std::string_view text, const std::optional<JsonValue>& sidecar) {
  Write(Folder() / (std::string(kStem) + ".json"), text);
  Write(Folder() / (std::string(kStem) + ".pln"), "data");
  const std::vector<SnapshotListing> listed = SnapshotStore::List(Folder().string());
  if (!sidecar) {
    Check(listed.empty());
    return;
  }
  Check(listed.size() == 1 && !listed[0].leftover && !listed[0].orphan && listed[0].files.size() == 2);
  Check(listed[0].snapshotId == SidecarMember(*sidecar, "snapshotId").value_or(kStem));
  Check(listed[0].planId == SidecarMember(*sidecar, "planId"));
  Check(listed[0].bytes == static_cast<std::int64_t>(text.size()) + 4);
}

// Pieces of the input, split at NULs, as the texts of a record.
void CheckWrittenSidecar(std::string_view text) {
  const std::vector<std::string> pieces = SplitAtNul(text, 6);
  if (!AllJsonTexts(pieces)) return;
  SnapshotRecord record;
  record.snapshotId = pieces[0];
  record.documentId = pieces[1];
  record.sourcePath = pieces[2];
  record.sha256 = pieces[3];
  if (!pieces[4].empty()) record.planId = pieces[4];
  record.commandId = pieces[5];
  record.bytes = static_cast<std::int64_t>(text.size());
  record.takenAt = static_cast<std::int64_t>(text.size()) * 7'777'777'777;
  const std::optional<JsonValue> read = ParseSidecar(SidecarText(record));
  Check(read.has_value());
  Check(SidecarMember(*read, "snapshotId") == record.snapshotId);
  Check(SidecarMember(*read, "sha256") == record.sha256);
  Check(SidecarMember(*read, "planId") == record.planId);
  std::int64_t ticks = 0;
  const std::optional<std::string> takenAt = SidecarMember(*read, "takenAt");
  Check(takenAt && ParseRfc3339Ticks(*takenAt, ticks) && ticks == record.takenAt / 10000 * 10000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<JsonValue> sidecar = ParseSidecar(text);
  if (sidecar) {
    Check(sidecar->IsObject());
    CheckTakenAt(SidecarMember(*sidecar, "takenAt"));
  }
  CheckListing(text, sidecar);
  CheckWrittenSidecar(text);
  return 0;
}
