// The work queue that runs accepted work on later turns of the main thread, the command job
// around every action, and the run of a command's handler with its context.

#include <exception>
#include <string>
#include <utility>

#include "Engine/CommandTiming.h"
#include "Engine/WriteHost.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"

namespace Korvane::CadV2::AcHost {
namespace {

std::string ExceptionText(const std::exception& error) {
  const char* what = error.what();
  return what ? std::string(what) : std::string();
}

}  // namespace

void WriteHost::Enqueue(std::function<void()> item) {
  workQueue.push_back(std::move(item));
  // Post logs a drain it could not queue; the item stays queued and the next drain runs it.
  (void)MainThreadDispatcher::Post([] {
    if (WriteHost* instance = Instance()) instance->DrainQueue();
  });
}

void WriteHost::EnqueueCommand(const Message& message, const Host& sender, std::function<void()> action) {
  const std::int64_t enqueuedAt = MonotonicTicks();
  Enqueue([this, message, sender, action = std::move(action), enqueuedAt] {
    queueWaitMs = (MonotonicTicks() - enqueuedAt) / 10000;
    const std::string kind = KindOrArchicad(message.kind);
    std::optional<std::string> failure;  // the receipt's message once the action threw
    try {
      action();
    } catch (const std::exception& error) {
      const std::string what = ExceptionText(error);
      HostLog("v2 command " + message.commandId + " (" + kind + ") failed in the host: " + what);
      failure = "the host failed while running it (" + what + "); check the model";
    } catch (...) {
      HostLog("v2 command " + message.commandId + " (" + kind + ") failed in the host (unknown exception)");
      failure = "the host failed while running it; check the model";
    }
    if (!failure) return;
    // Clear what a half-run action left set, or every later command would meet BUSY.
    runningCommandId.clear();
    restoreRunning = false;
    DocumentEvents::SetRestoreRunning(false);
    ReceiptPayload receipt;
    receipt.commandId = message.commandId;
    receipt.kind = kind;
    receipt.status = "failed";
    receipt.reasonCode = Reason::kInternal;
    receipt.message = *failure;
    receipt.durationMs = 0;
    DispatchReceipt(message, sender, std::move(receipt), LedgerCopy::Store, ReceiptStage::Run);
  });
}

void WriteHost::DrainQueue() {
  // A drain posted from a nested event loop inside an item leaves the work to this one.
  if (draining) return;
  draining = true;
  while (!workQueue.empty()) {
    std::function<void()> item = std::move(workQueue.front());
    workQueue.pop_front();
    try {
      item();
    } catch (const std::exception& error) {
      HostLog("v2 work item failed: " + ExceptionText(error));
    } catch (...) {
      HostLog("v2 work item failed (unknown exception)");
    }
  }
  draining = false;
}

void WriteHost::RunHandler(CommandHandler handler, const Message& message, const Host& sender) {
  const std::string kind = KindOrArchicad(message.kind);
  const std::int64_t start = MonotonicTicks();
  CommandTiming timing(kind, message.commandId, queueWaitMs, start);
  CommandContext context{message,           sender,           kind,           start,           timing,
                         *this,             commandLedger,    undoLedger,     snapshotStore,   createdElementIds,
                         documentIdentity,  runningCommandId, restoreRunning, lateOpenUntil,   undoneActionIds};
  handler(context);
}

}  // namespace Korvane::CadV2::AcHost
