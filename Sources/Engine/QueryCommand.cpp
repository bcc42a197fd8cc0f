// The read-only query: Tapir read commands run directly, every answer returned, and the
// reads before and after the run prove that nothing changed. Main thread, from the work queue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/AnswerChecks.h"
#include "Engine/CommandHandlers.h"
#include "Engine/CommandScreen.h"
#include "Engine/CommandTiming.h"
#include "Engine/Executor.h"
#include "Engine/StepExecutorClock.h"
#include "Engine/StepOutcome.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/WireTime.h"
#include "Protocol/FitReceipt.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {

void RunQuery(CommandContext& context) {
  const Message& message = context.message;
  const std::string& commandId = message.commandId;
  const std::int64_t start = context.start;
  CommandTiming& timing = context.timing;
  CommandServices& engine = context.engine;
  auto refuse = [&](const std::string& reasonCode, const std::string& text,
                    const std::optional<ScreenSummary>& screen) {
    CommandRejection rejection = context.Rejection(reasonCode, text);
    rejection.screen = screen;
    engine.FinishCommand(rejection);
  };

  ModelRead read;
  // On false the query ends here with no answer from this function; on true, read holds what the
  // baseline below is taken from.
  if (!engine.PassPreRunGate(message, context.sender, timing, read)) return;

  // Taken before the run, so that an edit found afterwards is noted against the document that was
  // open at the start.
  const std::string documentKey = engine.DocumentKey();
  const ScreenVerdict verdict = ScreenCommands("query", message.commands, engine.TapirVersion());
  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = "query";
  receipt.screen = verdict.screen;
  if (verdict.status == "failed") {
    // A query that carries anything but query reads never reaches the host.
    receipt.status = "failed";
    receipt.reasonCode = Reason::kReadOnlyViolation;
    receipt.message = EnsureNothingRan(verdict.message);
    receipt.durationMs = MsSince(start);
    receipt.documentChanged = false;
    context.Answer(std::move(receipt));
    return;
  }
  // Any other verdict that is not "allowed" leaves as a rejection through FinishCommand, while the
  // "failed" one above is answered as a receipt with its own status; both carry the screen
  // summary.
  if (verdict.status != "allowed") {
    refuse(verdict.reasonCode, EnsureNothingRan(verdict.message), verdict.screen);
    return;
  }

  ModelSnapshot before;
  GSErrCode beforeError = 0;
  // The baseline has to exist before the run: without it a later change could not be told, so an
  // unreadable model refuses the query while nothing has run yet.
  if (!read.TakeSnapshot(before, beforeError)) {
    const StepFailure failure = FailModelUnreadableBefore(beforeError, "the query");
    refuse(failure.reasonCode, failure.message, verdict.screen);
    return;
  }

  // The lambda bounds the life of running: it is destroyed as soon as the executor returns or
  // throws, before the model is read again.
  const ExecutorResult result = [&] {
    const RunningWork running(context.runningCommandId, commandId, timing);
    return Executor::Run(ToHostCommands(message.commands), message.timeBudgetMs, StepExecutorOptions());
  }();

  // Done whatever the run's result was, since a query that timed out or failed must also be
  // checked for changes.
  const UnchangedCheck afterRead = engine.ReadAfterUnchangedRun(before, read, timing);
  const bool afterOk = afterRead.ok;
  const bool changed = afterRead.changed;
  const ModelSnapshot& after = afterRead.after;

  std::vector<ResultEntry> entries;
  std::string firstError;
  for (const CommandResult& r : result.results) {
    AnswerCheckContext checkContext;
    checkContext.name = r.name;
    AnswerCheck check = CheckTapirAnswer(r.hostError, r.reply, checkContext);
    // The raw reply is kept only when the check produced no response, so an entry does not carry
    // both. This test must come before the move in the next line.
    const std::string reply = check.response ? std::string() : r.reply;
    entries.push_back(ResultEntry{r.api, r.name, check.ok, reply, std::move(check.response)});
    // Only the first failing command gives the message, but the loop goes on, so later failures
    // still reach the output with their own ok flag.
    if (!check.ok && firstError.empty()) firstError = r.name + ": " + check.message;
  }

  receipt.durationMs = MsSince(start);
  receipt.output = MakeCommandOutput(ResultsOutput(entries), 65536);
  // Failure is the starting point and only the last branch lifts it. The order sets which cause is
  // reported: an unreadable model, then a change, then the time budget, then a command error. A
  // run that both timed out and had a bad reply is therefore reported as over budget, with the bad
  // reply still in the output.
  receipt.status = "failed";
  // documentChanged stays unset here, because without a second read neither true nor false is
  // known.
  if (!afterOk) {
    const StepFailure failure = FailModelUnreadableAfterRun("query", afterRead.hostError, afterRead.attempts);
    receipt.reasonCode = failure.reasonCode;
    receipt.message = failure.message;
  } else if (changed) {
    engine.NoteEditDuringReadOnlyRun(documentKey, read, after);
    receipt.reasonCode = Reason::kReadOnlyViolation;
    receipt.message = "the document changed during the query (" + std::to_string(before.stamps.size()) + " -> " +
                      std::to_string(after.stamps.size()) + " elements); check the model";
    receipt.documentChanged = true;
  } else if (result.timedOut) {
    receipt.reasonCode = Reason::kTimeBudget;
    receipt.message = "the query ran over its time budget of " + std::to_string(message.timeBudgetMs) + " ms";
    receipt.documentChanged = false;
  } else if (!firstError.empty() || !result.allSucceeded) {
    receipt.reasonCode = Reason::kRuntimeError;
    // firstError is empty when every reply received passed its check but the executor still did
    // not report full success.
    receipt.message = firstError.empty() ? std::string("the query stopped") : firstError;
    receipt.documentChanged = false;
  } else {
    receipt.status = "succeeded";
    receipt.message = "read-only; nothing changed";
    receipt.documentChanged = false;
  }

  // Logged before the receipt is moved away below; durationMs can be dereferenced because it was
  // set above on every path that gets here.
  HostLog("v2 query " + commandId + " " + receipt.status + " " + receipt.reasonCode.value_or("") + " in " +
          std::to_string(*receipt.durationMs) + " ms (run " +
          std::to_string(static_cast<std::int64_t>(result.elapsedMs)) + " ms), " +
          std::to_string(result.results.size()) + " command(s)");
  context.Answer(std::move(receipt));
}

}  // namespace Korvane::CadV2::AcHost
