#pragma once
// What one restore did, and the receipt that tells the page. Plain values.

#include <cstdint>
#include <string>

#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2 {

struct RestoreReport {
  std::string commandId;
  std::string snapshotId;
  std::string projectPath;
  std::string restoreCopyPath;
  std::string rescueCopyPath;  // empty when no rescue copy was made
  bool opened = false;         // the host opened the restore copy
  std::int64_t openError = 0;
  std::string saveRefusal;     // why the model was not saved over its own path; empty when a save was tried
  std::int64_t saveError = 0;
  bool atOwnPathSaved = false;
  bool copyRemoved = false;    // the restore copy was deleted after the save
  LostEdits lostEdits;
  std::int64_t durationMs = 0;
};

// "failed" when the restore copy was not opened, else "succeeded" with where the model is now.
ReceiptPayload RestoreResultText(const RestoreReport& report);

}  // namespace Korvane::CadV2
