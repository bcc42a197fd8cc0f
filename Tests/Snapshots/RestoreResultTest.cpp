// The receipt that tells the page where a restore left the model.

#include <gtest/gtest.h>

#include <string>

#include "Snapshots/RestoreResult.h"

namespace Korvane::CadV2 {
namespace {

// Leaves opened, atOwnPathSaved, copyRemoved and saveRefusal at their defaults, so as it stands it
// describes a restore whose copy never opened. The success cases below set only what differs.
RestoreReport Report() {
  RestoreReport report;
  report.commandId = "cmd-r";
  report.snapshotId = "snap-1";
  report.projectPath = "/p/House.pln";
  report.restoreCopyPath = "/s/restore-snap-1-2.pln";
  report.rescueCopyPath = "/s/ondisk-snap-1-2.pln";
  // The codes are above what a signed 32-bit value holds, so the cast brings them to the form the
  // messages print: 0x81060003 is 2164654083, and less 4294967296 that is -2130313213. The save
  // error on the next line ends in 1 and so becomes -2130313215.
  report.openError = static_cast<std::int32_t>(0x81060003);
  report.saveError = static_cast<std::int32_t>(0x81060001);
  report.durationMs = 17;
  report.lostEdits.count = 2;
  report.lostEdits.labels = {"a", "b"};
  return report;
}

// Both error codes are set in the report, yet the message must quote only the open error, and it
// must name each file left on disk.
TEST(RestoreResult, AnUnopenedCopyFailsAndNamesWhatIsKept) {
  RestoreReport report = Report();
  ReceiptPayload receipt = RestoreResultText(report);
  EXPECT_EQ(receipt.commandId, "cmd-r");
  EXPECT_EQ(receipt.kind, "restore_snapshot");
  EXPECT_EQ(receipt.status, "failed");
  EXPECT_EQ(receipt.reasonCode, "INTERNAL");
  EXPECT_EQ(receipt.documentChanged, false);
  EXPECT_EQ(receipt.durationMs, 17);
  EXPECT_FALSE(receipt.restored);
  EXPECT_EQ(receipt.message,
            "the restore did not complete (ARCHICAD did not open the restore copy, error -2130313213); the project is "
            "still open and unchanged. Kept: the restore copy at /s/restore-snap-1-2.pln. Kept: your file as it was on "
            "disk at /s/ondisk-snap-1-2.pln.");
  // An empty rescue path means no on-disk copy was kept, so its whole sentence must go while the
  // rest stays the same.
  report.rescueCopyPath.clear();
  EXPECT_EQ(RestoreResultText(report).message,
            "the restore did not complete (ARCHICAD did not open the restore copy, error -2130313213); the project is "
            "still open and unchanged. Kept: the restore copy at /s/restore-snap-1-2.pln.");
}

TEST(RestoreResult, AnOpenedCopySucceedsAndSaysWhereTheModelIsOpenFrom) {
  // Begins with a space because it is joined between sentences. Only the rows that did not save to
  // the project's own path carry it.
  const std::string discarded = " The edits made since the snapshot were discarded when the restore copy replaced the project.";
  struct Case {
    const char* what;
    bool saved;
    bool removed;
    bool rescued;
    // A non-empty refusal wins over the save error: the refused row still has saveError at
    // -2130313215, and its message does not show it.
    const char* refusal;
    std::string message;
  } cases[] = {
      {"saved and cleaned up", true, true, true, "",
       "The model was returned to snapshot snap-1 at its own path /p/House.pln. Kept: its file as it was on disk at "
       "/s/ondisk-snap-1-2.pln. Send cad.hello for the reopened project."},
      {"saved, copy kept, nothing rescued", true, false, false, "",
       "The model was returned to snapshot snap-1 at its own path /p/House.pln. The restore copy could not be removed "
       "and is kept at /s/restore-snap-1-2.pln. Send cad.hello for the reopened project."},
      {"not saved: refused", false, false, false, "a file appeared",
       "The model was returned to snapshot snap-1, but it was not saved to its own path: a file appeared. Nothing at "
       "/p/House.pln was touched." + discarded +
           " The model is open from the restore copy at /s/restore-snap-1-2.pln, which is kept. Save the model where "
           "you want it. Send cad.hello for the reopened project."},
      {"not saved: the save failed", false, false, true, "",
       "The model was returned to snapshot snap-1, but saving it to its own path failed (error -2130313215): it is "
       "open from /s/restore-snap-1-2.pln; your file at /p/House.pln is as it was (a copy is at "
       "/s/ondisk-snap-1-2.pln)." + discarded + " Save the model where you want it. Send cad.hello for the reopened project."},
      {"not saved: the save failed, nothing rescued", false, false, false, "",
       "The model was returned to snapshot snap-1, but saving it to its own path failed (error -2130313215): it is "
       "open from /s/restore-snap-1-2.pln; your file at /p/House.pln is as it was." + discarded +
           " Save the model where you want it. Send cad.hello for the reopened project."},
  };
  for (const Case& c : cases) {
    RestoreReport report = Report();
    report.opened = true;
    report.openError = 0;
    report.atOwnPathSaved = c.saved;
    if (c.saved) report.saveError = 0;
    report.copyRemoved = c.removed;
    report.saveRefusal = c.refusal;
    // Report() fills in a rescue path, so a row with nothing rescued has to clear it.
    if (!c.rescued) report.rescueCopyPath.clear();
    const ReceiptPayload receipt = RestoreResultText(report);
    EXPECT_EQ(receipt.status, "succeeded") << c.what;
    // A model not saved to its own path still counts as a success with no reason code; atOwnPath
    // and the message tell the page about the save.
    EXPECT_FALSE(receipt.reasonCode) << c.what;
    EXPECT_EQ(receipt.documentChanged, true) << c.what;
    ASSERT_TRUE(receipt.restored) << c.what;
    EXPECT_EQ(receipt.restored->snapshotId, "snap-1");
    EXPECT_EQ(receipt.restored->atOwnPath, c.saved) << c.what;
    ASSERT_TRUE(receipt.lostEdits) << c.what;
    // The count is in the receipt for the saved rows too, although their messages say nothing of
    // discarded edits.
    EXPECT_EQ(receipt.lostEdits->count, 2);
    EXPECT_EQ(receipt.message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace Korvane::CadV2
