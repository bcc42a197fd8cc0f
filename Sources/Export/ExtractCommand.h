#pragma once
// The view extraction: the current 3D view as a JPEG, with its semantic selection mask when
// asked, uploaded to the backend's "/extractions-upload" with a few metadata fields.
// "Extract View", trigger_extract and the page's requestExtract start it. The capture runs
// on the main thread 250 ms after the request, the upload on a worker; progress, errors and
// the outcome reach the page as page actions of kind view and the user through the host's
// report. One extraction runs at a time: a process-wide busy flag, taken when a request is
// accepted and given back when the outcome arrives or the extraction ends early.
// Main thread; log lines begin with "ExtractCommand: ".

#include "Export/PageActions.h"
#include "Export/UploadResult.h"
#include "Shell/ExtractOptions.h"

#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <string>

namespace Korvane {

// 0 when the extraction was accepted and scheduled, 0x81060001 when refused (the reason
// has been shown to the user).
[[nodiscard]] GSErrCode RunExtractAndUpload(const ExtractOptions& options);

// The page the extraction reports to; start-up fills it in.
void SetExtractPage(PageActions page);

// True from an accepted request until its outcome arrived or it ended early.
bool ExtractionBusy();

// "Ok", "Auth", "Forbidden", "AspectRatio", "Network", any other value "Other".
const char* UploadOutcomeName(UploadOutcome outcome);

// What the user is told of an upload's outcome.
std::string UploadOutcomeText(UploadOutcome outcome, std::int32_t httpStatus);

}  // namespace Korvane
