/*
 * Turns the report of a finished restore into the receipt for the page. Whether the restore copy
 * was opened decides the status; whether the model was then saved, refused or failed to save
 * decides only the wording. Each message says where the model is open and which files remain on
 * disk.
 */
#include "Snapshots/RestoreResult.h"

#include "Foundation/ReasonCodes.h"

namespace Korvane::CadV2 {

ReceiptPayload RestoreResultText(const RestoreReport& report) {
  ReceiptPayload receipt;
  receipt.commandId = report.commandId;
  receipt.kind = "restore_snapshot";
  receipt.durationMs = report.durationMs;
  const bool rescued = !report.rescueCopyPath.empty();

  // Returns before the restored and lostEdits fields are filled, because the host still has the
  // user's own project open and nothing was discarded.
  if (!report.opened) {
    receipt.status = "failed";
    receipt.reasonCode = Reason::kInternal;
    receipt.documentChanged = false;
    std::string text = "the restore did not complete (ARCHICAD did not open the restore copy, error " +
                       std::to_string(report.openError) + "); the project is still open and unchanged." +
                       " Kept: the restore copy at " + report.restoreCopyPath + ".";
    if (rescued) text += " Kept: your file as it was on disk at " + report.rescueCopyPath + ".";
    receipt.message = text;
    return receipt;
  }

  // Once the copy is open the document has been replaced, so the status is "succeeded" even if the
  // save to the project's own path did not happen; the restored field carries that difference.
  receipt.status = "succeeded";
  receipt.restored = RestoreInfo{report.snapshotId, report.atOwnPathSaved};
  receipt.lostEdits = report.lostEdits;
  receipt.documentChanged = true;
  const std::string discarded = " The edits made since the snapshot were discarded when the restore copy replaced the project.";
  std::string text;
  if (report.atOwnPathSaved) {
    text = "The model was returned to snapshot " + report.snapshotId + " at its own path " + report.projectPath + ".";
    if (rescued) text += " Kept: its file as it was on disk at " + report.rescueCopyPath + ".";
    // Matters only after a successful save. In the two branches below the model is open from the
    // restore copy, so its path is given in any case.
    if (!report.copyRemoved) {
      text += " The restore copy could not be removed and is kept at " + report.restoreCopyPath + ".";
    }
    // A save that was tried and failed leaves saveRefusal empty, and that is what separates this
    // refusal branch from the error branch after it.
    text += " Send cad.hello for the reopened project.";
  } else if (!report.saveRefusal.empty()) {
    text = "The model was returned to snapshot " + report.snapshotId + ", but it was not saved to its own path: " +
           report.saveRefusal + ". Nothing at " + report.projectPath + " was touched." + discarded +
           " The model is open from the restore copy at " + report.restoreCopyPath +
           ", which is kept. Save the model where you want it. Send cad.hello for the reopened project.";
  } else {
    text = "The model was returned to snapshot " + report.snapshotId + ", but saving it to its own path failed (error " +
           std::to_string(report.saveError) + "): it is open from " + report.restoreCopyPath + "; your file at " +
           report.projectPath + " is as it was";
    if (rescued) text += " (a copy is at " + report.rescueCopyPath + ")";
    text += "." + discarded + " Save the model where you want it. Send cad.hello for the reopened project.";
  }
  receipt.message = text;
  return receipt;
}

}  // namespace Korvane::CadV2
