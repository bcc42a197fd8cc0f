// The work queue that runs accepted work on later turns of the main thread, the command job
// around every action, and the dispatch and delivery of receipts.

#include <exception>
#include <string>
#include <utility>

#include "Engine/CommandTiming.h"
#include "Engine/WriteHost.h"
#include "Foundation/WireTime.h"
#include "Protocol/FitReceipt.h"
#include "Protocol/OutgoingMessages.h"
#include "Shell/DeveloperHostLog.h"
#include "Shell/HostLog.h"
#include "Shell/MainThreadDispatcher.h"

namespace Korvane::CadV2::AcHost {
namespace {

constexpr std::size_t kReceiptBudget = 65536;

std::optional<std::string> NonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string ExceptionText(const std::exception& error) {
  const char* what = error.what();
  return what ? std::string(what) : std::string();
}

}  // namespace

void WriteHost::Enqueue(std::function<void()> item) {
  workQueue.push_back(std::move(item));
  MainThreadDispatcher::Post([] {
    if (WriteHost* instance = Instance()) instance->DrainQueue();
  });
}

void WriteHost::EnqueueCommand(const Message& message, const Host& sender, std::function<void()> action) {
  const std::int64_t enqueuedAt = NowTicks();
  Enqueue([this, message, sender, action = std::move(action), enqueuedAt] {
    queueWaitMs = (NowTicks() - enqueuedAt) / 10000;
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
    receipt.reasonCode = "INTERNAL";
    receipt.message = *failure;
    receipt.durationMs = 0;
    DispatchReceipt(message, sender, std::move(receipt), true, true);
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

void WriteHost::FinishCommand(const Host& sender, const std::string& requestId, const std::string& commandId,
                              const std::string& kind, const std::optional<Document>& document,
                              const std::optional<Host>& envelopeHost, const std::string& reasonCode,
                              const std::string& message, bool record, bool finish,
                              const std::optional<SnapshotRef>& snapshot, const std::optional<FallbackInfo>& fallback,
                              const std::optional<LostEdits>& lostEdits, const std::optional<ScreenSummary>& screen) {
  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = kind;
  receipt.status = "rejected";
  receipt.reasonCode = reasonCode;
  receipt.message = message;
  receipt.durationMs = 0;
  receipt.documentChanged = false;
  receipt.fallback = fallback;
  receipt.lostEdits = lostEdits;
  receipt.screen = screen;
  if (snapshot && kind == "archicad") receipt.snapshot = snapshot;
  if (finish) {
    HostLog("v2 command " + commandId + " (" + kind + ") rejected in the callback " + reasonCode + ": " + message);
  }
  if (transport.currentHost) {
    const std::optional<Host> current = transport.currentHost();
    if (current && !sender.Equals(current)) {
      HostLog("v2 command " + commandId +
              ": the bridge was reinstalled (page navigation) since it arrived; its receipt cannot reach the new "
              "page, the ledger keeps it");
    }
  }
  const std::optional<Document> target = document ? document : CurrentDocument();
  Dispatch(requestId, envelopeHost.value_or(sender), sender, target, std::move(receipt), record, finish);
}

void WriteHost::Dispatch(const std::string& requestId, const Host& from, const Host& to,
                         const std::optional<Document>& document, ReceiptPayload receipt, bool record, bool finish) {
  if (!receipt.documentRevisionAfter) receipt.documentRevisionAfter = CurrentRevision();
  if (record) commandLedger.StoreReceipt(receipt.commandId, receipt);
  ReceiptPayload fitted = FitReceipt(receipt, kReceiptBudget);
  std::string text = WriteReceiptMessage(NonEmpty(requestId), from, document, fitted);
  std::string requestRevision = document ? document->revision : std::string();
  WriteHost* self = this;
  MainThreadDispatcher::Post([self, text = std::move(text), to, fitted = std::move(fitted),
                              requestRevision = std::move(requestRevision), finish] {
    // The engine lives as long as the module; a delivery that outlived it has nowhere to go.
    if (Instance() != self) return;
    self->Deliver(text, to, fitted, requestRevision, finish);
  });
}

void WriteHost::Deliver(const std::string& text, const Host& to, const ReceiptPayload& fitted,
                        const std::string& requestRevision, bool finish) {
  // A transport that throws must not skip the finish step: the command would stay in
  // flight and every later command would be BUSY until ARCHICAD restarts.
  if (!SendToPage(text, to, "v2 receipt " + fitted.commandId)) {
    HostLog("v2 receipt " + fitted.commandId +
            " not delivered (the session changed or the page is gone); the ledger keeps it");
  }
  HostLogReceipt(to.sessionId, fitted.commandId, fitted.kind, fitted.status, fitted.reasonCode.value_or(""),
                 requestRevision, fitted.documentRevisionAfter.value_or(""), fitted.documentChanged);
  if (finish) {
    commandLedger.ClearInFlight(fitted.commandId);
    if (fitted.commandId == lastAcceptedId) lastReceiptAt = NowTicks();
  }
}

void WriteHost::DispatchReceipt(const Message& message, const Host& sender, ReceiptPayload receipt, bool record,
                                bool finish) {
  Dispatch(message.id, message.host.value_or(sender), sender, message.document, std::move(receipt), record, finish);
}

void WriteHost::SendEnvelope(const std::string& text, const Host& to) {
  if (!SendToPage(text, to, "v2 envelope")) HostLog("v2 envelope not delivered (the session changed or the page is gone)");
}

bool WriteHost::SendToPage(const std::string& text, const Host& to, const std::string& label) {
  if (!transport.sendToPage) return false;
  try {
    return transport.sendToPage(text, to);
  } catch (const std::exception& error) {
    HostLog(label + ": the page transport failed: " + ExceptionText(error));
  } catch (...) {
    HostLog(label + ": the page transport failed (unknown exception)");
  }
  return false;
}

}  // namespace Korvane::CadV2::AcHost
