/*
 * Runs whole takes against a simulated ARCHICAD and real files. A take refuses bad input, makes
 * its folder, prunes, asks the given save to write the project, copies the project file, reads the
 * copy back and writes the sidecar; the tests stop it at several of these points and look at what
 * is left. Failures after the save must say that the model was saved and must leave no file of the
 * take's own. The host table and file faults outlast a single call, so the fixture takes them down
 * after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/ParseJson.h"
#include "Foundation/WireTime.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/SampleProject.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/OS/FileSystem.h"
#include "Snapshots/ProjectOperations.h"
#include "Snapshots/SnapshotNames.h"
#include "Snapshots/SnapshotSidecar.h"
#include "Snapshots/SnapshotStore.h"
#include "SnapshotTestFiles.h"

namespace Korvane::CadV2 {
namespace {

using Platform::OS::FileFaultPoint;
using Testing::fs::path;

constexpr const char* kDocument = "doc-take";

class SnapshotTakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HostSim::SimHost>();
    Platform::SetCurrentHostTable(host->Table());
    Testing::fs::create_directories(temp.Path() / "projects");
    ASSERT_EQ(HostSim::OpenSampleProject(host->Project(), (temp.Path() / "projects").string()), 0);
    projectPath = host->Project().Path();
  }
  // The table is unset before the host is destroyed, so nothing is left pointing at a dead host,
  // and faults are cleared so that none reaches the next test.
  void TearDown() override {
    Platform::OS::ClearFileFaults();
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
  }

  // The defaults of 4 GiB per document and 16 GiB in total are far above the sample project, so
  // only the count cap, or a smaller cap a test passes in, takes effect.
  SnapshotStore Store(std::int32_t maxCount = 10, std::int64_t maxDocument = 4294967296LL) {
    const std::string local = (temp.Path() / "local").string();
    return SnapshotStore([local](const std::string& name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return local;
      return std::nullopt;
    }, maxCount, maxDocument, 17179869184LL, 2);
  }

  // Built apart from the store's own answer, so a copy put in the wrong folder is noticed.
  path Folder() const {
    return temp.Path() / "local" / "KorvaneAI" / "snapshots-production" / SnapshotFolderName(kDocument);
  }

  // The write host's save: the host saves in place; a refusal becomes the error text.
  static bool SaveInPlace(std::string& error) {
    double ms = 0;
    const GSErrCode code = SaveProjectInPlace(ms);
    if (code == 0) return true;
    error = "the project could not be saved in place (error " + std::to_string(code) + ")";
    return false;
  }

  // Changes the model, so that the take's save writes different bytes.
  void EditModel(const std::string& storyName) {
    host->Project().Model().stories.at(0).name = storyName;
    host->Project().NoteChanged();
  }

  SnapshotOutcome Take(SnapshotStore& store, const SnapshotStore::SaveFunction& save = SaveInPlace,
                       std::optional<std::string> planId = std::nullopt, std::string mode = "save_then_copy") {
    return store.Take({kDocument, projectPath}, mode, planId, "cmd-1", std::nullopt, save);
  }

  // A save that keeps what it wrote, then arms a file-system fault, so that the pruning
  // before it reads freely.
  SnapshotStore::SaveFunction SaveThen(std::function<void()> arm) {
    // Captures the fixture by pointer, so the function must be used within the test. The saved
    // bytes are kept before the fault is armed, for the later check that the project file did not
    // change.
    return [this, arm](std::string& error) {
      const bool saved = SaveInPlace(error);
      afterSave = Testing::ReadFile(projectPath);
      arm();
      return saved;
    };
  }

  Testing::TempFolder temp{"take"};
  std::unique_ptr<HostSim::SimHost> host;
  std::string projectPath;
  std::string afterSave;
};

TEST_F(SnapshotTakeTest, CopyEqualsTheSavedProjectFileAndTheSidecarCarriesItsDigest) {
  SnapshotStore store = Store();
  const std::string before = Testing::ReadFile(projectPath);
  EditModel("Ground floor, edited");

  const SnapshotOutcome outcome = Take(store, SaveInPlace, std::string("plan-1"));
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_TRUE(outcome.saved);
  ASSERT_TRUE(outcome.record);
  const SnapshotRecord& record = *outcome.record;

  const std::string saved = Testing::ReadFile(projectPath);
  EXPECT_NE(saved, before);  // the take saved the edit first
  // The copy is compared with the project file as it is after the save, byte for byte, and the
  // record's name, size and digest are then held against it.
  EXPECT_EQ(Testing::ReadFile(record.path), saved);
  EXPECT_EQ(path(record.path).parent_path(), Folder());
  EXPECT_EQ(path(record.path).filename().string(), record.snapshotId + ".pln");
  EXPECT_TRUE(IsSnapshotId(record.snapshotId));
  EXPECT_EQ(record.bytes, static_cast<std::int64_t>(saved.size()));
  EXPECT_EQ(record.extension, ".pln");
  EXPECT_TRUE(record.note.empty());

  const std::string sidecarText = Testing::ReadFile(Folder() / (record.snapshotId + ".json"));
  // The returned record must reproduce the sidecar exactly, so that what the store remembers and
  // what is on disk agree.
  EXPECT_EQ(sidecarText, SidecarText(record));
  const JsonParseResult sidecar = ParseJson(sidecarText, 8, false);
  ASSERT_TRUE(sidecar.ok);
  EXPECT_EQ(SidecarMember(sidecar.value, "sha256"), Testing::Sha256Sum(record.path));
  EXPECT_EQ(record.sha256, Testing::Sha256Sum(record.path));
  EXPECT_EQ(SidecarMember(sidecar.value, "planId"), std::optional<std::string>("plan-1"));

  EXPECT_TRUE(store.Verify(record));
  // Both lookups must hand back the same record, while a wrong document gets null even with a
  // valid id. Asking without a plan finds nothing.
  EXPECT_EQ(store.Find(record.snapshotId), store.FindForDocument(record.snapshotId, kDocument));
  EXPECT_EQ(store.FindForDocument(record.snapshotId, "another-doc"), nullptr);
  EXPECT_EQ(store.FindForPlan(std::string("plan-1"))->snapshotId, record.snapshotId);
  EXPECT_EQ(store.FindForPlan(std::nullopt), nullptr);
}

// Verify looks at the copy and at its sidecar. Each damage is undone before the next, so each
// refusal has a single cause.
TEST_F(SnapshotTakeTest, VerifyRefusesDamageAndAPrunedCopyStaysRegistered) {
  SnapshotStore store = Store();
  const SnapshotOutcome outcome = Take(store);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  const SnapshotRecord record = *outcome.record;
  const path sidecar = Folder() / (record.snapshotId + ".json");
  const std::string sidecarText = Testing::ReadFile(sidecar);

  Testing::WriteFile(record.path, Testing::ReadFile(record.path) + "x");
  EXPECT_FALSE(store.Verify(record));
  // The project file can serve as the copy's content because nothing has saved since the take.
  Testing::WriteFile(record.path, Testing::ReadFile(projectPath));
  EXPECT_TRUE(store.Verify(record));
  Testing::WriteFile(sidecar, "{\"sha256\":");
  EXPECT_FALSE(store.Verify(record));
  Testing::WriteFile(sidecar, sidecarText);
  Testing::fs::remove(record.path);
  EXPECT_FALSE(store.Verify(record));
  // Find still answers with the file gone, so a caller must ask Verify before relying on the copy.
  EXPECT_NE(store.Find(record.snapshotId), nullptr);
}

TEST_F(SnapshotTakeTest, RefusalsBeforeTheSaveTouchNoFile) {
  SnapshotStore store = Store();
  bool saveCalled = false;
  // The assignment gives true, so a call is both noted and reported as a good save.
  auto save = [&saveCalled](std::string&) { return saveCalled = true; };
  SnapshotOutcome outcome = store.Take({kDocument, ""}, "save_then_copy", std::nullopt, "cmd", std::nullopt, save);
  EXPECT_EQ(outcome.message, "the project has never been saved (snapshot mode needs_path); save it in ARCHICAD first");
  outcome = Take(store, save, std::nullopt, "needs_save");
  EXPECT_EQ(outcome.message, "no snapshot in mode needs_save");
  outcome = Take(store, nullptr);
  EXPECT_EQ(outcome.message, "save_then_copy without a save");
  EXPECT_FALSE(saveCalled);
  // Not even the snapshot root may exist, since these refusals come before a folder is made.
  EXPECT_FALSE(Testing::fs::exists(temp.Path() / "local"));
}

// A failed save does not bring back what pruning took. Three takes leave 6 files; the fourth needs
// room, so the oldest pair goes, and 4 remain when the save fails.
TEST_F(SnapshotTakeTest, AFailedSaveKeepsThePruning) {
  SnapshotStore store = Store(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Take(store).ok);
  const std::set<std::string> before = Testing::FileNames(Folder());
  ASSERT_EQ(before.size(), 6u);

  host->Faults().Fail("saveProject", HostProjectErr::FileError);
  const SnapshotOutcome outcome = Take(store);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.saved);
  EXPECT_EQ(outcome.message,
            "ARCHICAD could not save the project before the snapshot (the project could not be saved in place "
            "(error " + std::to_string(HostProjectErr::FileError) + ")); your model was not saved");
  // The count cap of three made room for a fourth before the save was asked for.
  EXPECT_EQ(store.LastPruned().size(), 2u);
  EXPECT_EQ(Testing::FileNames(Folder()).size(), 4u);
}

// The rows cover writing the copy, reading its source, reading the copy back, writing the sidecar,
// and the copy vanishing before that. Whatever the step, the partial files go, the earlier
// snapshot still verifies and saved is true, because the fault is armed only once the save is
// done.
TEST_F(SnapshotTakeTest, AFailedTakeLeavesNoFileOfItsOwnAndTouchesNoOtherSnapshot) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    std::string message;
  } cases[] = {
      {"disk full half-way through the copy",
       [] { Platform::OS::InjectFileFault(FileFaultPoint::CopyWrite, 1000, std::errc::no_space_on_device); },
       "the snapshot file could not be written (" + std::make_error_code(std::errc::no_space_on_device).message() +
           "); your model was saved"},
      {"read error half-way through the copy",
       [] { Platform::OS::InjectFileFault(FileFaultPoint::CopyRead, 1000, std::errc::io_error); },
       "the snapshot file could not be written (" + std::make_error_code(std::errc::io_error).message() +
           "); your model was saved"},
      {"the copy cannot be read back",
       [] { Platform::OS::InjectFileFault(FileFaultPoint::Read, 500, std::errc::io_error); },
       "the snapshot file could not be read back; your model was saved"},
      {"the sidecar cannot be written",
       [] { Platform::OS::InjectFileFault(FileFaultPoint::Write, 10, std::errc::no_space_on_device); },
       "the snapshot file could not be written (the sidecar failed); your model was saved"},
      {"the copy is removed before its sidecar is written",
       [] {
         // The hook runs just before a file is created, so at the sidecar's turn the finished copy
         // is there to be deleted.
         Platform::OS::SetBeforeCreateHook([](const std::string& target) {
           if (path(target).extension() == ".json") Testing::fs::remove(path(target).replace_extension(".pln"));
         });
       },
       "the snapshot file could not be written (it was removed while it was taken); your model was saved"},
  };
  SnapshotStore store = Store();
  const SnapshotOutcome first = Take(store);
  // This snapshot is a bystander, so that clean-up which deletes too much is noticed.
  ASSERT_TRUE(first.ok) << first.message;
  int edits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> filesBefore = Testing::FileNames(Folder());
    EditModel("edit " + std::to_string(++edits));
    const SnapshotOutcome outcome = Take(store, SaveThen(c.arm));
    // Whatever is still armed must go before Verify reads files below.
    Platform::OS::ClearFileFaults();
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(Testing::FileNames(Folder()), filesBefore);
    EXPECT_TRUE(store.Verify(*first.record));
    // The user's file is what the save wrote, untouched by the failed copy.
    EXPECT_NE(afterSave.find("edit " + std::to_string(edits)), std::string::npos);
    EXPECT_EQ(Testing::ReadFile(projectPath), afterSave);
  }
}

// Someone else creates both files in the moment before the copy is made. The exclusive create then
// fails with file_exists, and clean-up must not delete either file, as the take made neither.
TEST_F(SnapshotTakeTest, ANameAlreadyTakenBelongsToSomeoneElse) {
  SnapshotStore store = Store();
  std::string squatted;
  Platform::OS::SetBeforeCreateHook([&squatted](const std::string& target) {
    if (!squatted.empty() || path(target).extension() != ".pln") return;
    squatted = target;
    Testing::WriteFile(target, "another snapshot's copy");
    Testing::WriteFile(path(target).replace_extension(".json"), "{\"snapshotId\":\"theirs\"}");
  });
  const SnapshotOutcome outcome = Take(store);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "the snapshot file could not be written (" +
                                 std::make_error_code(std::errc::file_exists).message() + "); your model was saved");
  ASSERT_FALSE(squatted.empty());
  EXPECT_EQ(Testing::ReadFile(squatted), "another snapshot's copy");
  EXPECT_EQ(Testing::ReadFile(path(squatted).replace_extension(".json")), "{\"snapshotId\":\"theirs\"}");
}

// Another ARCHICAD shares the snapshot root. Its take, starting while ours has copied the
// project but not yet written the sidecar, must not take our copy for a dead take's leftover.
TEST_F(SnapshotTakeTest, ATakeInAnotherProcessLeavesACopyStillBeingTakenAlone) {
  // Two stores over one root behave like two processes, as neither has registered the other's
  // takes.
  SnapshotStore ours = Store();
  SnapshotStore theirs = Store();
  std::optional<SnapshotOutcome> theirOutcome;
  // Fires when our sidecar is about to be created, while our copy still looks like an orphan.
  // Their start time is set 100000000 ticks ahead, so by age alone our copy would be old enough to
  // remove.
  Platform::OS::SetBeforeCreateHook([&](const std::string& target) {
    if (theirOutcome || path(target).extension() != ".json") return;
    theirOutcome.emplace();  // before their take, which passes here too
    *theirOutcome = theirs.Take({"doc-other", projectPath}, "save_then_copy", std::nullopt, "cmd-2", std::nullopt,
                                [](std::string&) { return true; }, NowTicks() + 10 * 10000000LL);
  });
  const SnapshotOutcome outcome = Take(ours);
  // Without this the test could pass with the hook never having run.
  ASSERT_TRUE(theirOutcome);
  EXPECT_TRUE(theirOutcome->ok) << theirOutcome->message;
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_TRUE(Testing::fs::exists(outcome.record->path));
  EXPECT_TRUE(ours.Verify(*outcome.record));
  EXPECT_TRUE(theirs.LastPruned().empty());
}

TEST_F(SnapshotTakeTest, NoFolderForTheCopyOrNoProjectFileAfterTheSaveWritesNothing) {
  SnapshotStore store = Store();
  // A file where the document's folder belongs: refused before pruning and the save.
  Testing::WriteFile(Folder(), "not a folder");
  bool saveCalled = false;
  SnapshotOutcome outcome = Take(store, [&saveCalled](std::string&) { return saveCalled = true; });
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.saved);
  EXPECT_FALSE(saveCalled);
  EXPECT_TRUE(outcome.message.starts_with("the snapshot folder cannot be created (")) << outcome.message;
  EXPECT_TRUE(outcome.message.ends_with(")")) << outcome.message;
  EXPECT_EQ(Testing::ReadFile(Folder()), "not a folder");

  // The save reports success but leaves no file at the project's path.
  Testing::fs::remove(Folder());
  const std::string file = projectPath;
  // remove() returns true when it deletes the file, which the take reads as a good save.
  outcome = Take(store, [file](std::string&) { return Testing::fs::remove(file); });
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.message, "the snapshot file could not be written (the project's file is not on disk: " +
                                 projectPath + "); your model was saved");
  EXPECT_TRUE(Testing::FileNames(Folder()).empty());
}

// The estimate for a new copy is the newest entry's size, data and sidecar together. With the cap
// at the present total plus that size less one, the sum is one byte over and a single snapshot
// goes. An estimate from the project file alone would leave out the sidecar and fit, so nothing
// would be pruned.
TEST_F(SnapshotTakeTest, LaterTakesEstimateTheirCopyByTheNewestSnapshotSidecarIncluded) {
  SnapshotStore roomy = Store();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Take(roomy).ok);
  const std::vector<SnapshotListing> listed = SnapshotStore::List(Folder().string());
  ASSERT_EQ(listed.size(), 3u);
  std::int64_t onDisk = 0;
  for (const SnapshotListing& entry : listed) onDisk += entry.bytes;
  const SnapshotListing* newest = &listed.front();
  for (const SnapshotListing& entry : listed) {
    // The >= lets the later entry win when two takes share a time.
    if (entry.takenAt >= newest->takenAt) newest = &entry;
  }
  ASSERT_GT(newest->bytes, static_cast<std::int64_t>(Testing::fs::file_size(projectPath)));  // the sidecar counts

  // One byte short of room for a copy as large as the newest entry: the oldest goes.
  SnapshotStore tight = Store(10, onDisk + newest->bytes - 1);
  // This new store has no takes of its own, so it must learn the size from disk.
  ASSERT_TRUE(Take(tight).ok);
  EXPECT_EQ(tight.LastPruned().size(), 2u);
  EXPECT_EQ(SnapshotStore::List(Folder().string()).size(), 3u);
}

TEST_F(SnapshotTakeTest, AnEmptyCopyIsRemoved) {
  SnapshotStore store = Store();
  const std::string file = projectPath;
  // The save reports success but leaves the project file empty. Copying raises no error, so the
  // take has to notice the zero size itself, delete the copy and fail.
  const SnapshotOutcome outcome = Take(store, [file](std::string&) {
    Testing::WriteFile(file, "");
    return true;
  });
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "the snapshot file could not be written (an empty copy); your model was saved");
  EXPECT_TRUE(Testing::FileNames(Folder()).empty());
}

// A cap of 10 bytes cannot hold even one copy. The take still succeeds and only adds a note, so
// callers must not read a note as a failure.
TEST_F(SnapshotTakeTest, ACopyOverTheDocumentCapIsKeptWithANote) {
  SnapshotStore store = Store(10, 10);
  const SnapshotOutcome outcome = Take(store);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.record->note, "the snapshot (" + std::to_string(outcome.record->bytes) +
                                      " bytes) alone exceeds the document cap of 10 bytes; it is kept");
  EXPECT_TRUE(store.Verify(*outcome.record));
}

// before_plan asks for one snapshot per plan id, so plan-b still gets one after plan-a has its
// own, and a call without a plan id is answered yes. before_action ignores earlier snapshots,
// while none or no setting at all turns snapshots off.
TEST_F(SnapshotTakeTest, APlanIsSnapshottedOnceAndKeepsItsFirstSnapshot) {
  SnapshotStore store = Store();
  const std::optional<std::string> plan = "plan-a";
  EXPECT_FALSE(store.ShouldSnapshot(std::nullopt, plan));
  EXPECT_FALSE(store.ShouldSnapshot(std::string("none"), plan));
  EXPECT_TRUE(store.ShouldSnapshot(std::string("before_action"), plan));
  EXPECT_TRUE(store.ShouldSnapshot(std::string("before_plan"), plan));

  const SnapshotOutcome first = Take(store, SaveInPlace, plan);
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_FALSE(store.ShouldSnapshot(std::string("before_plan"), plan));
  EXPECT_TRUE(store.ShouldSnapshot(std::string("before_plan"), std::string("plan-b")));
  EXPECT_TRUE(store.ShouldSnapshot(std::string("before_plan"), std::nullopt));
  EXPECT_TRUE(store.ShouldSnapshot(std::string("before_action"), plan));

  // A second copy is registered under its own id, but the plan keeps pointing at the first, the
  // earlier state of the model.
  const SnapshotOutcome second = Take(store, SaveInPlace, plan);
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_NE(store.Find(second.record->snapshotId), nullptr);
  EXPECT_EQ(store.FindForPlan(plan)->snapshotId, first.record->snapshotId);
}

TEST_F(SnapshotTakeTest, TheLastPlanStaysProtectedForTakesWithoutAPlan) {
  SnapshotStore store = Store(3);
  ASSERT_TRUE(Take(store, SaveInPlace, std::string("plan-a")).ok);
  const std::set<std::string> planFiles = Testing::FileNames(Folder());
  // Worked through: at the fourth take the store holds the plan's snapshot and two newer ones, all
  // protected, so nothing goes and it grows to four. At the fifth, only the oldest of the three
  // plain snapshots is unprotected; it goes, and four remain, which is 8 files.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Take(store).ok);
  // The plan's snapshot is the oldest, yet it stays; with the newest two protected too, the
  // store holds one over its cap of three.
  const std::set<std::string> files = Testing::FileNames(Folder());
  EXPECT_EQ(files.size(), 8u);
  for (const std::string& name : planFiles) EXPECT_EQ(files.count(name), 1u) << name;
}

}  // namespace
}  // namespace Korvane::CadV2
