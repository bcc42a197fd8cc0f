// The restore action end to end: a modelling step takes a snapshot of the saved project,
// and restore_snapshot returns the project to it through a restore copy, saved over the
// project's own path, while the project keeps its document id under a new history.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "Engine/DocumentEvents.h"
#include "HostSim/Core/SimHost.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ShellCalls.h"
#include "StepBench.h"
#include "WriteHostFixture.h"
#include "Tests/Support/ProcessTestFolder.h"

namespace Korvane::CadV2::Testing {
namespace {

namespace fs = std::filesystem;
using AcHost::Access;
using AcHost::Consent;
using AcHost::WriteHost;


// Takes the bare file names as a set, so a folder can be compared with an expected list whatever
// order its entries come in. A folder that cannot be opened gives an empty set, since the error
// goes into the error code and is not thrown.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

// The snapshot's data file in the store.
fs::path SnapshotFile(const std::string& snapshotId) {
  // An unset or empty LOCALAPPDATA falls back to the temp folder. The search has to start where
  // the snapshots are stored, or SetUp finds no copy and stops.
  const char* local = std::getenv("LOCALAPPDATA");
  const fs::path root = local != nullptr && *local != '\0' ? fs::path(local) : fs::temp_directory_path();
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root / "KorvaneAI", error)) {
    if (entry.is_regular_file() && entry.path().filename() == snapshotId + ".pln") return entry.path();
  }
  // An empty path means not found; SetUp asserts on it before it takes the parent folder.
  return {};
}

// The project events as the palette relays them to the engine.
GSErrCode RelayProjectEvent(std::int32_t event, std::int32_t) {
  // Passes on the event number alone. In a test that does not register this handler, the engine
  // gets no open event through it during a restore.
  DocumentEvents::OnHostEvent(event);
  return 0;
}

// Something else at the project's path, written when ARCHICAD opens a project.
std::string appearingAt;
GSErrCode WriteOnOpen(std::int32_t event, std::int32_t) {
  // The path lies in a global because the host takes a plain function, which cannot capture a
  // test's members. While it is empty nothing is written. Unlike RelayProjectEvent, this handler
  // does not tell the engine of the event.
  if (event == HostProjectEvent::Open && !appearingAt.empty()) std::ofstream(appearingAt) << "appeared";
  return 0;
}

// A saved project with one snapshot, taken before a step that added two walls, and the
// project saved again after it, so that its file differs from the snapshot.
class RestoreTest : public ::testing::Test {
 public:  // the refusal cases arrange through a reference
  // The order matters: the project is saved under its path, the walls are counted, the step takes
  // the snapshot, and the file is saved again. Looping tests call this once more after TearDown
  // for each case.
  void SetUp() override {
    ASSERT_TRUE(consent.Given());
    fs::create_directories(projects);
    // Saved in the bench's callback, so that the project has a file of its own before the first
    // command is sent.
    bench.emplace([this](HostSim::SimHost& sim) { ASSERT_EQ(sim.Project().SaveAs(file.string()), 0); });
    wallsBefore = bench->ElementIds(HostElemType::Wall).size();
    JsonValue step = bench->ArchicadCommand(TwoWalls());
    // The snapshot is taken before the step adds its walls, so it holds wallsBefore walls and the
    // open project wallsBefore + 2. With 4 walls at the start, a restore has to lead from 6 back
    // to 4.
    step.Set("snapshotPolicy", JsonValue::MakeString("before_action"));
    const JsonValue receipt = bench->Send(step);
    ASSERT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
    snapshotId = receipt.MemberOrNull("snapshot").MemberOrNull("id").Text();
    snapshotFile = SnapshotFile(snapshotId);
    ASSERT_FALSE(snapshotFile.empty()) << "no copy named " << snapshotId;
    folder = snapshotFile.parent_path();
    ASSERT_EQ(bench->Project().Save(), 0);
    // These bytes stand for the user's file in the later checks. If they equalled the snapshot's,
    // a restore that did nothing would pass the file comparisons, so the setup stops in that case.
    afterStep = FileBytes(file);
    ASSERT_TRUE(afterStep != FileBytes(snapshotFile));
  }
  // The bench goes first, so that the simulated host is gone before its files are removed. folder
  // is still empty if SetUp stopped early, and clearing appearingAt disarms WriteOnOpen.
  void TearDown() override {
    bench.reset();
    appearingAt.clear();
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
    fs::remove_all(projects, ignored);
  }

  // Looked up at each call and not stored, because the looping tests replace the bench.
  WriteHost& Engine() { return *WriteHost::Instance(); }

  // Without accept the command carries a JSON null, which is not the same as 0: for a repeated
  // restore null is refused with CONFIRM_REQUIRED, while 0 goes through.
  JsonValue Restore(const std::string& id, std::optional<int> accept = std::nullopt) {
    JsonValue command = JsonValue::MakeObject();
    // SetUp does not reset counter, so the numbers run on from 9001 through all passes of a
    // looping test.
    command.Set("commandId", JsonValue::MakeString(CommandIdFor(++counter)))
        .Set("planId", JsonValue())
        .Set("stepId", JsonValue())
        .Set("kind", JsonValue::MakeString("restore_snapshot"))
        .Set("snapshotId", JsonValue::MakeString(id))
        .Set("summary", JsonValue::MakeString("back to the snapshot"))
        .Set("acceptLostEdits", accept ? JsonValue::MakeInt(*accept) : JsonValue());
    lastCommandId = command.MemberOrNull("commandId").Text();
    return bench->Send(command);
  }

  // Copy("ondisk", 1) gives "ondisk-", the snapshot id and "-1.pln" in the snapshot's folder. A
  // second restore that keeps copies is expected to use number 2.
  std::string Copy(const char* kind, int n) const {
    return (folder / (std::string(kind) + "-" + snapshotId + "-" + std::to_string(n) + ".pln")).string();
  }

  // The snapshot's own files and nothing else.
  std::set<std::string> SnapshotOnly() const { return {snapshotId + ".json", snapshotId + ".pln"}; }

  Consent consent;
  const fs::path projects = Korvane::Testing::ProcessTestFolder() / "restore";
  // Built from projects and so declared after it: members are initialized in the order of their
  // declaration.
  const fs::path file = projects / "House.pln";
  // Optional, so that TearDown can destroy the bench and SetUp can build a fresh one within one
  // test.
  std::optional<StepBench> bench;
  std::size_t wallsBefore = 0;
  std::string snapshotId;
  fs::path snapshotFile;
  fs::path folder;
  std::string afterStep;
  std::string lastCommandId;
  int counter = 9000;
};

TEST_F(RestoreTest, ReturnsTheProjectToTheSnapshotAndKeepsItsDocumentId) {
  // With the relay in place, the open event of the reopen arrives during the call. The "not
  // forwarded" log line and the closed late-open window checked below depend on it.
  ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, &RelayProjectEvent), 0);
  const std::string documentId = Engine().CurrentDocumentId();
  const std::string revision = bench->Revision();
  const std::string oldKey = Access::DocumentKey(Engine());
  AcHost::HostLogTail log;

  // No count is passed and none is needed: the two walls of the step that took the snapshot are
  // not lost edits, so the receipt shows 0.
  const JsonValue receipt = Restore(snapshotId);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "kind"), "restore_snapshot");
  EXPECT_EQ(Text(receipt, "message"), "The model was returned to snapshot " + snapshotId + " at its own path " +
                                          file.string() + ". Kept: its file as it was on disk at " +
                                          Copy("ondisk", 1) + ". Send cad.hello for the reopened project.");
  EXPECT_EQ(receipt.MemberOrNull("restored").ToString(),
            "{\"snapshotId\":\"" + snapshotId + "\",\"atOwnPath\":true}");
  EXPECT_TRUE(receipt.MemberOrNull("documentChanged").AsBool());
  EXPECT_EQ(receipt.MemberOrNull("lostEdits").MemberOrNull("count").AsInt64(), 0);

  // The project's file is the snapshot again, the user's file is kept, the restore copy is gone.
  EXPECT_TRUE(FileBytes(file) == FileBytes(snapshotFile));
  EXPECT_TRUE(FileBytes(Copy("ondisk", 1)) == afterStep);
  EXPECT_FALSE(fs::exists(Copy("restore", 1)));
  EXPECT_EQ(bench->Project().Path(), file.string());
  EXPECT_EQ(bench->ElementIds(HostElemType::Wall).size(), wallsBefore);
  EXPECT_EQ(bench->Sim().ProjectDomain().Progress().titles.back(), "Zandrel is restoring a snapshot of your project");

  // Same document id under a new key and a new ledger history; the host's reopen was held back.
  EXPECT_EQ(Engine().CurrentDocumentId(), documentId);
  EXPECT_NE(Access::DocumentKey(Engine()), oldKey);
  EXPECT_NE(Text(receipt, "documentRevisionAfter"), revision);
  EXPECT_EQ(Text(receipt, "documentRevisionAfter"), Engine().DocumentRevision());
  EXPECT_EQ(Access::BusyReason(Engine()), "");
  EXPECT_EQ(Access::LateOpenUntil(Engine()), 0) << "the open event came during the call";
  EXPECT_EQ(log.Count("v2 project event open during a restore (not forwarded)"), 1u);
  EXPECT_EQ(log.Count("v2 restore " + lastCommandId + ": " + snapshotId + " open err=0 ("), 1u);
  EXPECT_EQ(log.Count(", restore copy removed=true, open events during the call 1; lost edits 0 (exact true); ondisk " +
                      Copy("ondisk", 1)),
            1u);
  // Its timing line names only the wait, the gate and its read: the reopen is no run of commands.
  const std::regex timing("v2 timing restore_snapshot " + lastCommandId +
                          ": queued \\d+ ms, checks \\d+ ms \\(read \\d+ ms\\), total \\d+ ms; 1 model read\\(s\\)$");
  std::size_t timingLines = 0;
  for (const std::string& line : log.Lines()) timingLines += std::regex_search(line, timing) ? 1 : 0;
  EXPECT_EQ(timingLines, 1u);

  // The snapshot is untouched and can be restored again, its copies numbered above the old;
  // the edits since it can no longer be counted in the new history, so they must be confirmed.
  bench->Hello();
  // This refused attempt uses up no copy number, so the confirmed one after it keeps its copy
  // under 2 and not 3.
  EXPECT_EQ(Text(Restore(snapshotId), "reasonCode"), "CONFIRM_REQUIRED");
  const JsonValue again = Restore(snapshotId, 0);
  EXPECT_EQ(Text(again, "status"), "succeeded") << again.ToString();
  EXPECT_TRUE(fs::exists(Copy("ondisk", 2)));
  // The first restore left the snapshot's bytes at the project's path, so the second keeps those
  // and not afterStep.
  EXPECT_TRUE(FileBytes(Copy("ondisk", 2)) == FileBytes(snapshotFile));
}

TEST_F(RestoreTest, WithoutTheHostsOpenEventTheLateOpenWindowKeepsTheId) {
  const std::string documentId = Engine().CurrentDocumentId();
  // No relay is registered here, so the engine hears of no open event during the call and leaves a
  // window for a late one.
  const JsonValue receipt = Restore(snapshotId);
  ASSERT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_GT(Access::LateOpenUntil(Engine()), 0);
  const std::string key = Access::DocumentKey(Engine());
  // Delivered by hand inside the window, the event is taken for the restore's own reopen: id and
  // key stay as they are, and the window closes.
  Engine().OnDocumentEvent(DocumentEvents::Kind::Open);
  EXPECT_EQ(Engine().CurrentDocumentId(), documentId);
  EXPECT_EQ(Access::DocumentKey(Engine()), key);
  EXPECT_EQ(Access::LateOpenUntil(Engine()), 0);
}

TEST_F(RestoreTest, EditsSinceTheSnapshotMustBeConfirmedByTheirCount) {
  // The engine reads the model after each added wall, so it meets three separate changes and not
  // one change of three walls. That gives the count 3 and the list "edit, edit, edit".
  for (int i = 0; i < 3; ++i) {
    HostSim::SimElement wall;
    wall.type = HostElemType::Wall;
    bench->Project().Model().Add(wall);
    bench->Project().NoteChanged();
    ASSERT_TRUE(Access::ReadFull(Engine()).ok);
  }
  bench->Hello();
  const std::string confirm = "Restoring snapshot " + snapshotId +
                              " discards edits made after the snapshot (at least 3; the host cannot count them "
                              "exactly): edit, edit, edit; send restore_snapshot again with acceptLostEdits 3 to "
                              "confirm. Nothing was touched.";
  // A missing count and a wrong one (2 where 3 were found) get the same refusal, which names the
  // number to send.
  for (const std::optional<int> accept : {std::optional<int>(), std::optional<int>(2)}) {
    const JsonValue refused = Restore(snapshotId, accept);
    EXPECT_EQ(Text(refused, "status"), "rejected");
    EXPECT_EQ(Text(refused, "reasonCode"), "CONFIRM_REQUIRED");
    EXPECT_EQ(Text(refused, "message"), confirm);
    const JsonValue& lost = refused.MemberOrNull("lostEdits");
    EXPECT_EQ(lost.MemberOrNull("count").AsInt64(), 3);
    EXPECT_FALSE(lost.MemberOrNull("exact").AsBool());
    // The refusal has to come before any copy is made, and the project's file still has the bytes
    // saved after the step.
    EXPECT_EQ(Names(folder), SnapshotOnly());
    EXPECT_TRUE(FileBytes(file) == afterStep);
  }
  const JsonValue receipt = Restore(snapshotId, 3);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(receipt.MemberOrNull("lostEdits").MemberOrNull("count").AsInt64(), 3);
  EXPECT_TRUE(FileBytes(file) == FileBytes(snapshotFile));
}

TEST_F(RestoreTest, RefusalsTouchNothing) {
  // message is a function because the snapshot id and the paths it names are known only once SetUp
  // has run for the case. arrange may be empty, which the loop tests before calling it.
  struct Case {
    const char* what;
    std::function<void(RestoreTest&)> arrange;
    std::string id;  // empty: the snapshot's
    std::string code;
    std::function<std::string(RestoreTest&)> message;
  } cases[] = {
      {"an unknown snapshot", {}, "snap-20200101-000000-00000000", "NOT_FOUND",
       [](RestoreTest&) {
         return std::string("snapshot snap-20200101-000000-00000000 was not taken of this project in this ARCHICAD "
                            "session; nothing was touched");
       }},
      {"an unreadable model",
       [](RestoreTest& t) { t.bench->Sim().Faults().Fail("getElementList", static_cast<GSErrCode>(0x81060001u)); },
       "", "INTERNAL",
       [](RestoreTest&) {
         return std::string("the model could not be read before the restore (ARCHICAD error -2130313215); nothing ran");
       }},
      {"a damaged snapshot", [](RestoreTest& t) { std::ofstream(t.snapshotFile, std::ios::app) << "x"; }, "",
       "NOT_FOUND", [](RestoreTest& t) { return "snapshot file changed or missing: " + t.snapshotId + "; nothing was touched"; }},
      {"a Teamwork project", [](RestoreTest& t) { t.bench->Project().SetTeamwork(true); }, "", "UNSUPPORTED",
       [](RestoreTest&) { return std::string("a Teamwork project is not restored from a file; nothing was touched"); }},
      {"an archive project",
       [](RestoreTest& t) { ASSERT_EQ(t.bench->Project().SaveAs((t.projects / "House.pla").string()), 0); }, "",
       "UNSUPPORTED",
       [](RestoreTest&) {
         return std::string("a snapshot is restored into a solo project (.pln) only: the project's file is an archive "
                            "project (.pla), and the restore would save it back as a solo project, changing its "
                            "type; nothing was touched");
       }},
      {"a folder at the project's path",
       [](RestoreTest& t) {
         // The file has to go first, as no folder can be created at a path that a file holds.
         fs::remove(t.file);
         fs::create_directories(t.file);
       },
       "", "INTERNAL",
       [](RestoreTest& t) {
         return "the restore copies failed (a folder is at " + t.file.string() +
                ", not a file, so the restore could keep no copy of the project's file; nothing was restored); "
                "nothing was touched";
       }},
  };
  for (const Case& c : cases) {
    // gtest has already run SetUp once, so each pass first clears that state or the previous
    // case's, then takes a snapshot of its own. The last case is cleared by gtest's own TearDown.
    TearDown();
    SetUp();
    // Taken before the case is arranged, so the comparison covers the arrangement and the refused
    // restore together.
    const std::string documentId = Engine().CurrentDocumentId();
    const std::string key = Access::DocumentKey(Engine());
    bench->Hello();
    if (c.arrange) c.arrange(*this);
    const JsonValue receipt = Restore(c.id.empty() ? snapshotId : c.id);
    EXPECT_EQ(Text(receipt, "status"), "rejected") << c.what;
    EXPECT_EQ(Text(receipt, "reasonCode"), c.code) << c.what;
    EXPECT_EQ(Text(receipt, "message"), c.message(*this)) << c.what;
    EXPECT_EQ(Names(folder), SnapshotOnly()) << c.what;
    EXPECT_EQ(Engine().CurrentDocumentId(), documentId) << c.what;
    EXPECT_EQ(Access::DocumentKey(Engine()), key) << c.what;
    // The step's two walls are still there, so the open model was not replaced by the snapshot.
    EXPECT_EQ(bench->ElementIds(HostElemType::Wall).size(), wallsBefore + 2) << c.what;
  }
}

TEST_F(RestoreTest, AFailedOpenKeepsTheProjectAndBothCopies) {
  // error is the code expected in the message: a refused open reports the code the host returned,
  // a thrown one -2130313215, which is 0x81060001 read as a signed number.
  struct Case {
    const char* what;
    bool throws;
    const char* error;
  } cases[] = {
      {"the host refuses the open", false, "-2130313213"},
      {"the host's open throws", true, "-2130313215"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, &RelayProjectEvent), 0);
    const std::string key = Access::DocumentKey(Engine());
    // A returned error and an exception leave the open call by different ways. The checks below
    // are the same for both, since the busy state, the progress display and the hold on project
    // events must end either way.
    if (c.throws) {
      bench->Sim().ProjectDomain().Faults().ThrowOn("openProject");
    } else {
      bench->Sim().Faults().Fail("openProject", HostProjectErr::Cancel);
    }
    const JsonValue receipt = Restore(snapshotId);
    EXPECT_EQ(Text(receipt, "status"), "failed") << c.what;
    EXPECT_EQ(Text(receipt, "reasonCode"), "INTERNAL") << c.what;
    EXPECT_EQ(Text(receipt, "message"),
              std::string("the restore did not complete (ARCHICAD did not open the restore copy, error ") + c.error +
                  "); the project is still open and unchanged. Kept: the restore copy at " + Copy("restore", 1) +
                  ". Kept: your file as it was on disk at " + Copy("ondisk", 1) + ".")
        << c.what;
    EXPECT_FALSE(receipt.MemberOrNull("documentChanged").AsBool());
    EXPECT_TRUE(FileBytes(file) == afterStep) << c.what;
    EXPECT_TRUE(FileBytes(Copy("restore", 1)) == FileBytes(snapshotFile)) << c.what;
    EXPECT_EQ(Access::DocumentKey(Engine()), key) << c.what;
    EXPECT_EQ(Access::BusyReason(Engine()), "") << c.what;
    EXPECT_EQ(Access::LateOpenUntil(Engine()), 0) << c.what;
    EXPECT_FALSE(bench->Sim().ProjectDomain().Progress().open) << c.what;
    // The relay forwards project events again.
    const std::string documentId = Engine().CurrentDocumentId();
    // The new project's event has to reach the engine for the id to change. If the hold from the
    // failed restore were still on, the old id would stay.
    bench->Project().New();
    EXPECT_NE(Engine().CurrentDocumentId(), documentId) << c.what;
  }
}

TEST_F(RestoreTest, AnOpenedCopyThatCannotBeSavedStaysOpenFromTheRestoreCopy) {
  // The restore copy opens and just the save fails. The model is then back at the snapshot, so the
  // status is "succeeded", and atOwnPath and the message tell of the failed save.
  bench->Sim().Faults().Fail("saveProject", HostProjectErr::FileError);
  const JsonValue receipt = Restore(snapshotId);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  EXPECT_EQ(Text(receipt, "message"),
            "The model was returned to snapshot " + snapshotId + ", but saving it to its own path failed (error " +
                std::to_string(HostProjectErr::FileError) + "): it is open from " + Copy("restore", 1) +
                "; your file at " + file.string() + " is as it was (a copy is at " + Copy("ondisk", 1) +
                "). The edits made since the snapshot were discarded when the restore copy replaced the project."
                " Save the model where you want it. Send cad.hello for the reopened project.");
  EXPECT_FALSE(receipt.MemberOrNull("restored").MemberOrNull("atOwnPath").AsBool());
  EXPECT_EQ(bench->Project().Path(), Copy("restore", 1));
  EXPECT_TRUE(FileBytes(file) == afterStep);
  EXPECT_TRUE(FileBytes(Copy("restore", 1)) == FileBytes(snapshotFile));

  // Open from the store now: a further restore is refused until the model is saved elsewhere.
  bench->Hello();
  // The 0 is sent so that a missing confirmation cannot be what stops the command; the refusal has
  // to come from where the project's file lies.
  const JsonValue again = Restore(snapshotId, 0);
  EXPECT_EQ(Text(again, "reasonCode"), "INTERNAL");
  EXPECT_EQ(Text(again, "message"),
            "the restore copies failed (the project's file " + Copy("restore", 1) +
                " is in the snapshot store (an earlier restore could not save it to its own path, or it was opened "
                "from there): save it where you want it first (File > Save As); nothing was restored); nothing was "
                "touched");
}

TEST_F(RestoreTest, AFileThatTurnsUpWhereNoneWasIsNotOverwritten) {
  // With no file at the path the restore has nothing to keep, so it makes no "ondisk" copy that
  // could stand in for a file written there later.
  fs::remove(file);
  ASSERT_EQ(HostCallRegisterProjectEventHandler(0x77, &WriteOnOpen), 0);
  // From here on WriteOnOpen writes when the restore copy is opened, which is after the restore
  // looked at the path and before it would save there.
  appearingAt = file.string();
  AcHost::HostLogTail log;
  const JsonValue receipt = Restore(snapshotId);
  EXPECT_EQ(Text(receipt, "status"), "succeeded") << receipt.ToString();
  const std::string refusal =
      "a file appeared at " + file.string() + " after the restore found nothing there, and no copy of it was kept";
  EXPECT_EQ(Text(receipt, "message"),
            "The model was returned to snapshot " + snapshotId + ", but it was not saved to its own path: " + refusal +
                ". Nothing at " + file.string() +
                " was touched. The edits made since the snapshot were discarded when the restore copy replaced the "
                "project. The model is open from the restore copy at " + Copy("restore", 1) +
                ", which is kept. Save the model where you want it. Send cad.hello for the reopened project.");
  EXPECT_EQ(FileBytes(file), "appeared");
  // The restore copy stays because the project is now open from it.
  EXPECT_EQ(Names(folder), (std::set<std::string>{snapshotId + ".json", snapshotId + ".pln",
                                                  "restore-" + snapshotId + "-1.pln"}));
  // The count of open events is 0 although the host raised one: WriteOnOpen received it and did
  // not pass it to the engine.
  EXPECT_EQ(log.Count("save as skipped (not saved to " + file.string() + ": " + refusal +
                      "), restore copy removed=false, open events during the call 0; lost edits 0 (exact true); ondisk "),
            1u);
}

}  // namespace
}  // namespace Korvane::CadV2::Testing
