// The export_model action: one signed command asks for the model visible in 3D as a binary
// glTF file, uploaded by HTTP PUT to the address it names. The walk runs here on the main
// thread inside the command's time and size bounds; building and uploading the file run on
// a worker whose receipt comes back through the main-thread dispatcher. Main thread, from
// the work queue.

#include <cstdint>
#include <string>
#include <utility>

#include "Engine/CommandHandlers.h"
#include "Engine/ModelDiff.h"
#include "Engine/StepOutcome.h"
#include "Export/ExportModelHost.h"
#include "Export/ExportModelResult.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Shell/HostLog.h"
#include "Shell/Version.h"

namespace Korvane::CadV2::AcHost {

namespace {

// Formats the walk's figures for the log line. SendModel calls it while walked is still whole,
// because later steps reset or move that object.
std::string WalkSummary(const ExportModelHost::Walked& walked) {
  return "generate " + std::to_string(walked.modelMs) + " ms, walk " + std::to_string(walked.walkMs) + " ms, " +
         std::to_string(walked.modelElements) + " model element(s) of " + std::to_string(walked.listedElements) +
         " visible; process window " + (walked.progressWindowShown ? "shown" : "not shown");
}

// Logs the export_model line and sends its receipt; also the worker's completion.
void FinishExportModel(CommandServices& engine, const Message& message, const Host& sender, ReceiptPayload receipt,
                       const std::string& text) {
  // The line is built before the receipt is moved below. Absent optional fields log as an empty
  // text or 0, so a receipt without a reason code still gives a full line.
  HostLog("v2 export_model " + message.commandId + " " + receipt.status + " " + receipt.reasonCode.value_or("") +
          " in " + std::to_string(receipt.durationMs.value_or(0)) + " ms: " + receipt.message.value_or("") + "; " +
          text);
  engine.DispatchReceipt(message, sender, std::move(receipt), LedgerCopy::Store, ReceiptStage::Run);
}

}  // namespace

void SendModel(CommandContext& context) {
  const Message& message = context.message;
  const Host& sender = context.sender;
  const std::string& commandId = message.commandId;
  // Two clocks run from here: start gives the receipts their durations, startMs anchors the
  // deadline and goes along with the upload job.
  const std::int64_t start = context.start;
  const double startMs = MonotonicMs();
  CommandTiming& timing = context.timing;
  CommandServices& engine = context.engine;

  auto refuse = [&](const std::string& reasonCode, const std::string& text) { context.Refuse(reasonCode, text); };

  ModelRead read;
  // A false from the gate ends the command without a receipt from this function.
  if (!engine.PassPreRunGate(message, sender, timing, read)) return;
  ModelSnapshot before;
  GSErrCode beforeError = 0;
  // Moves the model out of read, which works once. From here before holds the stamps that the read
  // after the walk is compared with.
  if (!read.TakeSnapshot(before, beforeError)) {
    const StepFailure failure = FailModelUnreadableBefore(beforeError, "the export");
    refuse(failure.reasonCode, failure.message);
    return;
  }

  // The budget counts from startMs, so time spent in the gate and the first read is already used
  // up when the walk begins.
  ExportModel::Bounds bounds(startMs, message.timeBudgetMs, static_cast<std::uint64_t>(message.maxBytes), 100.0);
  // The lambda limits the life of running to the walk: it is destroyed as soon as Walk returns,
  // before the model is read again.
  ExportModelHost::Walked walked = [&] {
    const RunningWork running(context.runningCommandId, commandId, timing);
    return ExportModelHost::Walk(bounds);
  }();

  // Runs however the walk ended, so each later answer knows whether the model stayed the same.
  const UnchangedCheck afterRead = engine.ReadAfterUnchangedRun(before, read, timing);
  const bool afterOk = afterRead.ok;
  const bool changed = afterRead.changed;

  const std::string summary = WalkSummary(walked);
  const std::int64_t durationMs = MsSince(start);
  // Answers a failure after the walk. documentChanged is nullopt where the model's state is not
  // established and false once the read after has matched.
  auto fail = [&](const std::string& reasonCode, const std::string& text, std::optional<bool> documentChanged) {
    walked.builder.reset();  // nothing is uploaded
    FinishExportModel(engine, message, sender,
                      MakeExportModelFailure(commandId, reasonCode, text, durationMs, documentChanged), summary);
  };
  // Tested before changed, which means nothing when the read itself failed.
  if (!afterOk) {
    const StepFailure failure = FailModelUnreadableAfterRun("export", afterRead.hostError, afterRead.attempts);
    fail(failure.reasonCode, failure.message + "; the model was not sent", std::nullopt);
    return;
  }
  if (changed) {
    engine.ResetModelState();
    fail(Reason::kInternal, "The model changed while it was being sent. Try again.", std::nullopt);
    return;
  }
  // The model is known to be unchanged from here on, so these failures report false. Status 2 is a
  // walk that was stopped: stopReason 2 answers with the size limit, 3 with the user's stop, any
  // other value with the time budget.
  if (walked.status == 2) {
    if (walked.stopReason == 2) {
      fail(Reason::kInvalidRequest, ModelTooLargeText(bounds.maxBytes), false);
    } else if (walked.stopReason == 3) {
      fail(Reason::kInternal, "The user stopped sending the model.", false);
    } else {
      fail(Reason::kTimeBudget, ExportTookTooLongText(bounds.timeBudgetMs), false);
    }
    return;
  }
  if (walked.status == 3) {
    fail(Reason::kInternal, "The model could not be exported (" + TruncateUtf16(walked.error, 300, "…[truncated]") + ").",
         false);
    return;
  }
  // Any status other than 0, 2 and 3 ends here as a view without geometry.
  if (walked.status != 0) {
    fail(Reason::kNotFound, "There is no 3D geometry to send in this view.", false);
    return;
  }
  // The read after the walk costs time too. With a budget of 30000 ms, a walk ending at 29000 and
  // a read of 2000 more arrive here at 31000, and nothing is uploaded.
  if (bounds.PastDeadline(MonotonicMs())) {
    fail(Reason::kTimeBudget, ExportTookTooLongText(bounds.timeBudgetMs), false);
    return;
  }

  ExportModelHost::ShipJob job{commandId, message.modelId, message.uploadUrl, PluginVersionText(), startMs};
  // The completion holds its own copies: the worker outlives this call.
  ExportModelHost::Completion completion = [message, sender, summary](ReceiptPayload receipt, std::string text) {
    CommandServices* host = LiveCommandServices();
    if (host == nullptr) return;  // the engine has gone: nobody is left to answer
    // No exception may leave the completion. If sending the receipt throws, the command is taken
    // off the in-flight state instead; the inner try covers a throw from that or from the log.
    try {
      FinishExportModel(*host, message, sender, std::move(receipt), summary + "; " + text);
    } catch (...) {
      try {
        host->ClearInFlight(message.commandId);
        HostLog("v2 export_model " + message.commandId + ": the receipt could not be sent; the host is free again");
      } catch (...) {
      }
    }
  };
  // When this returns true, the receipt is left to the completion. When it returns false, the
  // answer is sent here with a fresh duration and the saved summary, as walked has been moved
  // from.
  if (!ExportModelHost::ShipAsync(std::move(walked), std::move(job), bounds, std::move(completion))) {
    FinishExportModel(engine, message, sender,
                      MakeExportModelFailure(commandId, Reason::kInternal,
                                             "The model could not be sent (the upload could not start).",
                                             MsSince(start), false),
                      summary);
  }
}

}  // namespace Korvane::CadV2::AcHost
