// The restore and rescue copies a restore makes beside a snapshot: their names and numbers,
// the refusals before anything is copied, and failures that leave no copy behind and the
// user's file as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>

#include "Platform/OS/FileSystem.h"
#include "Snapshots/RestoreCopies.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotStore.h"
#include "SnapshotTestFiles.h"

namespace Korvane::CadV2 {
namespace {

using Platform::OS::FileFaultPoint;
using Testing::fs::path;

constexpr const char* kId = "snap-20261221-101500-0a1b2c3d";
constexpr const char* kSnapshotBytes = "the model as it was at the snapshot, which the restore copy must carry";
constexpr const char* kProjectBytes = "the user's file";

class RestoreCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.Path() / "store" / SnapshotFolderName("doc-restore");
    record.snapshotId = kId;
    record.extension = ".pln";
    record.path = (folder / (std::string(kId) + ".pln")).string();
    Testing::WriteFile(record.path, kSnapshotBytes);
    Testing::WriteFile(folder / (std::string(kId) + ".json"), "{}");
    projectPath = temp / "House.pln";
    Testing::WriteFile(projectPath, kProjectBytes);
  }

  bool Prepare(const std::string& project) {
    return store.PrepareRestore(record, project, restoreCopy, rescueCopy, message);
  }

  std::string Named(const std::string& kind, int n) const {
    return (folder / (kind + "-" + kId + "-" + std::to_string(n) + ".pln")).string();
  }

  std::set<std::string> SnapshotFilesOnly() const {
    return {std::string(kId) + ".json", std::string(kId) + ".pln"};
  }

  Testing::TempFolder temp{"restore"};
  SnapshotStore store{[](const std::string&) { return std::nullopt; }, 10, 4294967296LL, 17179869184LL, 2};
  path folder;
  SnapshotRecord record;
  std::string projectPath;
  std::string restoreCopy = "stale";
  std::string rescueCopy = "stale";
  std::string message;
};

TEST_F(RestoreCopiesTest, CopiesTheSnapshotAndTheUsersFileUnderOneNumber) {
  ASSERT_TRUE(Prepare(projectPath)) << message;
  EXPECT_EQ(restoreCopy, Named("restore", 1));
  EXPECT_EQ(rescueCopy, Named("ondisk", 1));
  EXPECT_EQ(Testing::ReadFile(restoreCopy), kSnapshotBytes);
  EXPECT_EQ(Testing::ReadFile(rescueCopy), kProjectBytes);
  EXPECT_EQ(Testing::ReadFile(projectPath), kProjectBytes);
  EXPECT_EQ(Testing::ReadFile(record.path), kSnapshotBytes);

  // A later restore of the same snapshot numbers its copies above these.
  ASSERT_TRUE(Prepare(projectPath)) << message;
  EXPECT_EQ(restoreCopy, Named("restore", 2));
  EXPECT_EQ(rescueCopy, Named("ondisk", 2));
}

TEST_F(RestoreCopiesTest, NumbersStartAboveEveryCopyOfTheSnapshotAndSkipTakenNames) {
  Testing::WriteFile(Named("restore", 3), "old");
  Testing::WriteFile(folder / ("ONDISK-" + std::string(kId) + "-7.PLN"), "old");
  Testing::WriteFile(folder / "restore-snap-20200101-000000-00000000-12.pln", "another snapshot's");
  Testing::WriteFile(folder / ("restore-" + std::string(kId) + "-1234567890.pln"), "ten digits");
  EXPECT_EQ(NextCopyNumber(folder.string(), record), 8);

  // Another process takes the restore name between the test and the creation: one try lost,
  // and the rescue copy of that try is removed again.
  const std::string raced = Named("restore", 8);
  Platform::OS::SetBeforeCreateHook([raced](const std::string& target) {
    if (target == raced) Testing::WriteFile(target, "someone else's");
  });
  ASSERT_TRUE(Prepare(projectPath)) << message;
  EXPECT_EQ(restoreCopy, Named("restore", 9));
  EXPECT_EQ(rescueCopy, Named("ondisk", 9));
  EXPECT_FALSE(Testing::fs::exists(Named("ondisk", 8)));
  EXPECT_EQ(Testing::ReadFile(raced), "someone else's");
}

TEST_F(RestoreCopiesTest, NothingAtTheProjectPathMakesNoRescueCopyAndALaterFileStopsTheSave) {
  const std::string missing = temp / "Gone.pln";
  ASSERT_TRUE(Prepare(missing)) << message;
  EXPECT_EQ(restoreCopy, Named("restore", 1));
  EXPECT_EQ(rescueCopy, "");
  EXPECT_EQ(Testing::FileNames(folder).count("ondisk-" + std::string(kId) + "-1.pln"), 0u);

  std::string refusal;
  EXPECT_TRUE(SnapshotStore::CheckProjectPathUnchanged(missing, rescueCopy, refusal));
  Testing::WriteFile(missing, "appeared");
  EXPECT_FALSE(SnapshotStore::CheckProjectPathUnchanged(missing, rescueCopy, refusal));
  EXPECT_EQ(refusal, "a file appeared at " + missing + " after the restore found nothing there, and no copy of it was kept");
  // With a rescue copy the path may have changed: the copy holds what was there.
  EXPECT_TRUE(SnapshotStore::CheckProjectPathUnchanged(missing, Named("ondisk", 1), refusal));
}

TEST_F(RestoreCopiesTest, RefusalsBeforeAnyCopyLeaveTheFolderAsItWas) {
  const path otherDocument = temp.Path() / "store" / SnapshotFolderName("another document");
  const std::string inStore = (otherDocument / "House.pln").string();
  Testing::WriteFile(inStore, "opened from the store");
  const std::string aFolder = temp / "Folder.pln";
  Testing::fs::create_directories(aFolder);
  const std::string fifo = temp / "Pipe.pln";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string project;
    std::string message;
  } cases[] = {
      {inStore, "the project's file " + inStore +
                    " is in the snapshot store (an earlier restore could not save it to its own path, or it was "
                    "opened from there): save it where you want it first (File > Save As); nothing was restored"},
      {aFolder, "a folder is at " + aFolder +
                    ", not a file, so the restore could keep no copy of the project's file; nothing was restored"},
      {fifo, "what is at " + fifo +
                 " is not a file, so the restore could keep no copy of the project's file; nothing was restored"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Prepare(c.project)) << c.project;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(restoreCopy, "");
    EXPECT_EQ(rescueCopy, "");
    EXPECT_EQ(Testing::FileNames(folder), SnapshotFilesOnly()) << c.project;
  }
}

TEST_F(RestoreCopiesTest, AFailedCopyLeavesNoCopyBehindAndTheUsersFileAsItWas) {
  struct Case {
    const char* what;
    bool rescue;
    std::uint64_t afterBytes;  // the project's file is shorter than the snapshot
    int times;
    std::string message;
  } cases[] = {
      {"the rescue copy", true, 4, 1,
       "the rescue copy of the project's file could not be written (No space left on device); nothing was restored"},
      {"the restore copy after the rescue copy", true, 40, 2,
       "the snapshot could not be copied for the restore (No space left on device); nothing was restored"},
      {"the restore copy alone", false, 4, 1,
       "the snapshot could not be copied for the restore (No space left on device); nothing was restored"},
  };
  for (const Case& c : cases) {
    Platform::OS::InjectFileFault(FileFaultPoint::CopyWrite, c.afterBytes, std::errc::no_space_on_device, c.times);
    EXPECT_FALSE(Prepare(c.rescue ? projectPath : temp / "Nothing.pln")) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(Testing::FileNames(folder), SnapshotFilesOnly()) << c.what;
    EXPECT_EQ(Testing::ReadFile(projectPath), kProjectBytes) << c.what;
    EXPECT_EQ(Testing::ReadFile(record.path), kSnapshotBytes) << c.what;
    Platform::OS::ClearFileFaults();
  }
}

TEST_F(RestoreCopiesTest, ANameThatCannotBeCreatedStopsTheRestoreAndLeavesNoCopy) {
  // A name longer than the file system allows: no try can create it, none finds it taken.
  record.extension = "." + std::string(240, 'x');
  const auto named = [this](const std::string& kind) {
    return (folder / (kind + "-" + kId + "-1" + record.extension)).string();
  };
  struct Case {
    const char* what;
    std::string project;
    std::string message;
  } cases[] = {
      {"the rescue copy", projectPath,
       "the rescue copy of the project's file could not be created (" + named("ondisk") + "); nothing was restored"},
      {"the restore copy", temp / "Nothing.pln",
       "the snapshot could not be copied for the restore (" + named("restore") +
           " cannot be created); nothing was restored"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Prepare(c.project)) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    EXPECT_EQ(restoreCopy, "") << c.what;
    EXPECT_EQ(rescueCopy, "") << c.what;
    EXPECT_EQ(Testing::FileNames(folder), SnapshotFilesOnly()) << c.what;
  }
}

TEST_F(RestoreCopiesTest, GivesUpAfterAThousandTakenNames) {
  // Every name is taken by someone else just before it is created.
  Platform::OS::SetBeforeCreateHook([](const std::string& target) { Testing::WriteFile(target, "taken"); });
  EXPECT_FALSE(Prepare(temp / "Nothing.pln"));
  EXPECT_EQ(message, "no free restore file name for " + std::string(kId) + " in " + folder.string() +
                         " after 1000 tries; nothing was restored");
  EXPECT_EQ(restoreCopy, "");
}

TEST_F(RestoreCopiesTest, ReserveFileNameTellsTakenFromImpossible) {
  Testing::fs::create_directories(temp.Path() / "sub");
  const std::string free = temp / "free.pln";
  EXPECT_EQ(ReserveFileName(free), kReserved);
  EXPECT_EQ(Testing::ReadFile(free), "");
  EXPECT_EQ(ReserveFileName(free), kNameTaken);
  EXPECT_EQ(ReserveFileName(temp / "sub"), kNameTaken);
  EXPECT_EQ(ReserveFileName(temp / "missing/x.pln"), kCannotCreate);
}

TEST_F(RestoreCopiesTest, InspectProjectPath) {
  bool isFile = true;
  std::string text;
  EXPECT_TRUE(SnapshotStore::InspectProjectPath(temp / "none.pln", isFile, text));
  EXPECT_FALSE(isFile);
  // Under a file: the path itself cannot exist.
  EXPECT_TRUE(SnapshotStore::InspectProjectPath(projectPath + "/inner.pln", isFile, text));
  EXPECT_FALSE(isFile);
  EXPECT_TRUE(SnapshotStore::InspectProjectPath(projectPath, isFile, text));
  EXPECT_TRUE(isFile);
}

TEST(RestoreCopyNames, MatchNumberedName) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {
      {"restore-snap-1-3.pln", 3},     {"RESTORE-SNAP-1-42.PLN", 42},  {"restore-snap-1-123456789.pln", 123456789},
      {"restore-snap-1-0.pln", 0},     {"restore-snap-1-1234567890.pln", 0}, {"restore-snap-1-.pln", 0},
      {"restore-snap-1-3a.pln", 0},    {"restore-snap-1-3.pla", 0},    {"ondisk-snap-1-3.pln", 0},
      {"restore-snap-1.pln", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchNumberedName(c.name, "restore-snap-1-", ".pln"), c.number) << c.name;
}

TEST(RestoreCopyNames, CheckSoloTarget) {
  const std::string lead = "a snapshot is restored into a solo project (.pln) only: ";
  const std::string tail = ", and the restore would save it back as a solo project, changing its type";
  struct Case {
    const char* project;
    const char* snapshot;
    std::string refusal;
  } cases[] = {
      {"/p/House.pln", ".pln", ""},
      {"C:\\Projects\\HOUSE.PLN", ".PLN", ""},
      {"/p/House.pla", ".pln", lead + "the project's file is an archive project (.pla)" + tail},
      {"/p/House", ".pln", lead + "the project's file is a file with no extension" + tail},
      {"/p.d/House", ".pln", lead + "the project's file is a file with no extension" + tail},
      {"/p/House.PMK", ".pln", lead + "the project's file is a .pmk file" + tail},
      {"/p/House.pln", ".tpl", lead + "the snapshot is a template (.tpl)" + tail},
      {"/p/House.pla", ".tpl", lead + "the project's file is an archive project (.pla)" + tail},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckSoloTarget(c.project, c.snapshot), c.refusal) << c.project;
}

TEST_F(RestoreCopiesTest, RemoveRestoreCopyDeletesOnlyThisSnapshotsRestoreCopies) {
  const std::string other = (temp.Path() / ("restore-" + std::string(kId) + "-1.pln")).string();
  const std::string names[] = {
      Named("restore", 0),
      (folder / ("restore-" + std::string(kId) + "-1234567890.pln")).string(),
      Named("ondisk", 1),
      other,
  };
  for (const std::string& name : names) {
    Testing::WriteFile(name, "x");
    EXPECT_FALSE(SnapshotStore::RemoveRestoreCopy(record, name)) << name;
    EXPECT_TRUE(Testing::fs::exists(name)) << name;
  }
  EXPECT_FALSE(SnapshotStore::RemoveRestoreCopy(record, ""));
  EXPECT_FALSE(SnapshotStore::RemoveRestoreCopy(record, Named("restore", 5))) << "nothing there to delete";

  const std::string copy = (folder / ("RESTORE-" + std::string(kId) + "-5.PLN")).string();
  Testing::WriteFile(copy, "x");
  EXPECT_TRUE(SnapshotStore::RemoveRestoreCopy(record, copy));
  EXPECT_FALSE(Testing::fs::exists(copy));
}

}  // namespace
}  // namespace Korvane::CadV2
