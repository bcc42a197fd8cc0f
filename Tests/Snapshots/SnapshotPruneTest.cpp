/*
 * Runs the pruning and listing of snapshots against real files in a temporary folder. Each pruning
 * case writes its entries, builds a store with its own caps, prunes the document's folder as a
 * take would, and compares both the files left on disk and the returned list with the expected
 * labels. Sizes are whole units, so the sums can be done by hand: what is present plus the
 * estimate for the coming copy, against the cap. The later tests cover damaged sidecars and the
 * choice of root folder.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/WireTime.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotStore.h"
#include "SnapshotTestFiles.h"

namespace Korvane::CadV2 {
namespace {

using Testing::fs::path;

// Every entry in these tests takes a whole number of units on disk: a snapshot's sidecar is
// padded to kSidecarBytes and its data file fills the rest.
constexpr std::int64_t kUnit = 1000;
constexpr std::size_t kSidecarBytes = 200;

// The helpers below fill this by position, so a field added in the middle would shift their values
// into the wrong members.
struct Entry {
  std::string label;  // the snapshot id's last characters, or a leftover's name
  int second = 0;     // taken at 2026-01-01T00:00:<second>Z
  int units = 1;
  std::optional<std::string> plan;
  bool leftover = false;
  bool otherDocument = false;
  bool orphan = false;  // a data file without its sidecar
  bool young = false;   // last written after the take began
};

// Caps and the estimate are in units, and removed holds labels rather than file names. Labels must
// be unique within a case, since the written files are looked up by them.
struct Case {
  const char* name;
  std::int32_t maxCount;
  std::int64_t maxDocumentUnits;
  std::int64_t maxTotalUnits;
  std::int64_t estimateUnits;
  std::vector<std::string> protectedPlans;
  std::vector<Entry> entries;
  std::set<std::string> removed;
};

std::int64_t TicksAt(int second) {
  return DaysFromCivil(2026, 1, 1) * 86400 * kTicksPerSecond + std::int64_t{second} * kTicksPerSecond;
}

Entry Snap(std::string label, int second, std::optional<std::string> plan = std::nullopt) {
  return Entry{std::move(label), second, 1, std::move(plan), false, false};
}
Entry OtherSnap(std::string label, int second, std::optional<std::string> plan = std::nullopt) {
  return Entry{std::move(label), second, 1, std::move(plan), false, true};
}
Entry Leftover(std::string name, int units, bool otherDocument = false) {
  return Entry{std::move(name), 0, units, std::nullopt, true, otherDocument};
}
Entry Orphan(std::string label, int units, bool young = false, bool otherDocument = false) {
  return Entry{std::move(label), 0, units, std::nullopt, false, otherDocument, true, young};
}

// Pads the label on the left to eight characters: label a taken at second 1 becomes
// snap-20260101-000001-0000000a. Labels keep to the letters a to f, so the tail reads as hex, and
// seconds must stay below 60.
std::string IdOf(const Entry& e) {
  std::string tail = "0000000" + e.label;
  return "snap-20260101-0000" + std::string(e.second < 10 ? "0" : "") + std::to_string(e.second) + "-" +
         tail.substr(tail.size() - 8);
}

class SnapshotPruneTest : public ::testing::Test {
 protected:
  Testing::TempFolder temp{"prune"};
  path root = temp.Path() / "KorvaneAI" / "snapshots-production";
  path own = root / SnapshotFolderName("doc");
  path other = root / SnapshotFolderName("other-doc");

  SnapshotStore Store(std::int32_t maxCount, std::int64_t maxDocument, std::int64_t maxTotal) {
    const std::string local = temp.Path().string();
    // Only LOCALAPPDATA is answered, which puts the root inside the temporary folder. The string
    // is captured by value, as the store outlives this call.
    return SnapshotStore([local](const std::string& name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return local;
      return std::nullopt;
    }, maxCount, maxDocument, maxTotal, 2);
  }

  // Writes the entry and answers the names of its files.
  std::vector<std::string> Write(const Entry& e) {
    const path folder = e.otherDocument ? other : own;
    const std::int64_t bytes = e.units * kUnit;
    if (e.leftover || e.orphan) {
      const std::string name = e.orphan ? IdOf(e) + ".pln" : e.label;
      const auto now = Testing::fs::file_time_type::clock::now();
      Testing::WriteFile(folder / name, std::string(static_cast<std::size_t>(bytes), 'L'));
      // An hour ahead or two years back is far enough from now that clock steps cannot blur which
      // side of the take's start a file falls on. Leftovers get the old time too, so it is not
      // their age that spares them.
      Testing::fs::last_write_time(folder / name, e.young ? now + std::chrono::hours(1)
                                                          : now - std::chrono::hours(24 * 365 * 2));
      return {name};
    }
    const std::string id = IdOf(e);
    std::string sidecar = "{\"snapshotId\":\"" + id + "\",\"takenAt\":\"" + FormatRfc3339(TicksAt(e.second)) +
                          "\",\"planId\":" + (e.plan ? "\"" + *e.plan + "\"" : std::string("null")) + "}";
    // Spaces are legal after a JSON value, so the padded sidecar still parses.
    sidecar.resize(kSidecarBytes, ' ');
    Testing::WriteFile(folder / (id + ".json"), sidecar);
    // The data file is 800 bytes for one unit; an entry of no units would make this subtraction
    // negative and the cast huge.
    Testing::WriteFile(folder / (id + ".pln"), std::string(static_cast<std::size_t>(bytes) - kSidecarBytes, 'D'));
    return {id + ".json", id + ".pln"};
  }
};

// The document's own caps, worked: three snapshots plus the coming one make 4 over a count cap of
// 3, so a goes. With the byte cap at 1, b and c stay although the sum is still over, because the
// newest two are kept regardless. In the leftover row 3 + 3 + 1 is 7 over a cap of 5; removing a
// leaves 6, and the pass ends there.
TEST_F(SnapshotPruneTest, CapsRemoveTheRightCopies) {
  // In the total pass other documents lose snapshots first, and the protected plans do not cover
  // theirs. The row with q starts at 5 snapshots plus 1, drops e and f and meets the cap at 4; the
  // other document's five-unit leftover does not push it on to a. The row after starts at 5 over a
  // cap of 3, so e goes and then a.
  const Case cases[] = {
      {"the oldest removable snapshot goes under the count cap", 3, 100, 1000, 1, {},
       {Snap("a", 1), Snap("b", 2), Snap("c", 3)}, {"a"}},
      {"the newest two survive over the byte cap", 10, 1, 1000, 1, {},
       {Snap("a", 1), Snap("b", 2), Snap("c", 3)}, {"a"}},
      {"a protected plan's snapshot survives", 3, 100, 1000, 1, {"p"},
       {Snap("a", 1, "p"), Snap("b", 2), Snap("c", 3), Snap("d", 4)}, {"b"}},
      {"leftovers count bytes but are never removed", 10, 5, 1000, 1, {},
       {Leftover("restore-snap-20260101-000001-0000000a-1.pln", 3), Snap("a", 1), Snap("b", 2), Snap("c", 3)},
       {"a"}},
      {"leftovers do not count towards the count cap", 4, 100, 1000, 1, {},
       {Leftover("ondisk-snap-20260101-000001-0000000a-1.pln", 1), Snap("a", 1), Snap("b", 2), Snap("c", 3)}, {}},
      {"other documents' snapshots go first in the total pass, unprotected", 10, 100, 4, 1, {"q"},
       {Snap("a", 10), Snap("b", 11), Snap("c", 12), OtherSnap("e", 1), OtherSnap("f", 20, "q"),
        Leftover("restore-snap-20260101-000001-0000000f-1.pln", 5, true)},
       {"e", "f"}},
      {"then the document's own removable snapshots", 10, 100, 3, 1, {},
       {Snap("a", 10), Snap("b", 11), Snap("c", 12), OtherSnap("e", 1)}, {"e", "a"}},
      {"the total pass keeps the newest two and protected plans of the document", 10, 100, 1, 1, {"p"},
       {Snap("a", 10, "p"), Snap("b", 11), Snap("c", 12), Snap("d", 13)}, {"b"}},
      {"within the caps nothing goes", 3, 3, 3, 0, {}, {Snap("a", 1), Snap("b", 2)}, {}},
      {"a data file without its sidecar, older than the take, goes even within the caps", 10, 100, 1000, 1, {},
       {Snap("a", 1), Orphan("e", 1), Orphan("f", 1, false, true)}, {"e", "f"}},
      {"one written since the take began stays and counts bytes like a leftover", 10, 5, 1000, 1, {},
       {Orphan("e", 2, true), Snap("a", 1), Snap("b", 2), Snap("c", 3)}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the last case would count against this one's caps.
    Testing::fs::remove_all(root);
    std::map<std::string, std::vector<std::string>> filesOf;
    for (const Entry& e : c.entries) filesOf[e.label] = Write(e);
    SnapshotStore store = Store(c.maxCount, c.maxDocumentUnits * kUnit, c.maxTotalUnits * kUnit);

    // The final argument is the start of the take; a data file without a sidecar is spared if it
    // was written since then.
    const std::vector<std::string> removed =
        store.Prune(own.string(), c.protectedPlans, c.estimateUnits * kUnit, NowTicks());

    std::set<std::string> expectedPaths;
    for (const Entry& e : c.entries) {
      const path folder = e.otherDocument ? other : own;
      const bool gone = c.removed.count(e.label) > 0;
      for (const std::string& name : filesOf[e.label]) {
        EXPECT_EQ(Testing::fs::exists(folder / name), !gone) << name;
        if (gone) expectedPaths.insert((folder / name).string());
      }
    }
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expectedPaths);
  }
}

TEST_F(SnapshotPruneTest, ListingIsTolerantOfDamagedSidecars) {
  Write(Snap("a", 1));
  // No snapshotId and no takenAt: listed under the file stem at the sidecar's write time.
  const std::string bare = "snap-20260101-000002-0000000b";
  Testing::WriteFile(own / (bare + ".json"), "{\"planId\":\"p\"}");
  Testing::WriteFile(own / (bare + ".pln"), "data");
  // Unreadable JSON hides the snapshot, data file included.
  const std::string broken = "snap-20260101-000003-0000000c";
  Testing::WriteFile(own / (broken + ".json"), "{\"snapshotId\":");
  Testing::WriteFile(own / (broken + ".pln"), "data");
  // Not snapshot names: ignored.
  Testing::WriteFile(own / "notes.txt", "x");
  Testing::WriteFile(own / "SNAP-20260101-000004-0000000d.json", "{}");

  const std::vector<SnapshotListing> listed = SnapshotStore::List(own.string());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].snapshotId, IdOf(Snap("a", 1)));
  EXPECT_EQ(listed[0].takenAt, TicksAt(1));
  EXPECT_EQ(listed[0].bytes, kUnit);
  ASSERT_EQ(listed[0].files.size(), 2u);
  EXPECT_EQ(listed[0].files[0].extension(), ".json");
  EXPECT_EQ(listed[1].snapshotId, bare);
  EXPECT_EQ(listed[1].planId, std::optional<std::string>("p"));
  // 1000 seconds into 2026, which the run's clock must be past.
  EXPECT_GT(listed[1].takenAt, TicksAt(1000));  // the file's own (recent) time
  // 14 bytes of sidecar plus 4 of data.
  EXPECT_EQ(listed[1].bytes, static_cast<std::int64_t>(std::string("{\"planId\":\"p\"}").size() + 4));
  EXPECT_TRUE(SnapshotStore::List((own / "absent").string()).empty());

  // The hidden snapshot is the oldest yet survives a count cap of one.
  SnapshotStore store = Store(1, 1000 * kUnit, 1000 * kUnit);
  store.Prune(own.string(), {}, 0, NowTicks());
  // A sidecar that cannot be parsed must not turn its data file into an orphan.
  EXPECT_TRUE(Testing::fs::exists(own / (broken + ".pln")));
  EXPECT_TRUE(Testing::fs::exists(own / (broken + ".json")));
}

TEST(SnapshotRoot, LocalAppDataElseTheTemporaryFolder) {
  auto storeWith = [](std::optional<std::string> local) {
    return SnapshotStore([local](const std::string& name) {
      return name == "LOCALAPPDATA" ? local : std::nullopt;
    }, 10, 1, 1, 2);
  };
  const std::string temp = Testing::fs::temp_directory_path().string();
  std::string error;
  // Spaces around a real value are kept as given, while a blank one counts as not set.
  EXPECT_EQ(storeWith(" /local ").RootFolder(&error), " /local /KorvaneAI/snapshots-production");
  EXPECT_EQ(storeWith(" \t").RootFolder(&error),
            (Testing::fs::path(temp) / "KorvaneAI" / "snapshots-production").string());
  EXPECT_EQ(storeWith(std::nullopt).DocumentFolder("abc"),
            (Testing::fs::path(temp) / "KorvaneAI" / "snapshots-production" /
             "archicad-ba7816bf8f01cfea414140de5dae2223").string());
  EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace Korvane::CadV2
