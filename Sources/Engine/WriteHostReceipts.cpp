// The receipt road: a command refused with a reason code (FinishCommand), a receipt stored,
// fitted and written out (Dispatch, DispatchReceipt), and its delivery to the page on a
// later turn of the main thread (Deliver), which ends the command's run; also the one way
// every other text reaches the page (SendEnvelope, SendToPage).

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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

void WriteHost::FinishCommand(const CommandRejection& rejection) {
  ReceiptPayload receipt;
  receipt.commandId = rejection.commandId;
  receipt.kind = rejection.kind;
  receipt.status = "rejected";
  receipt.reasonCode = rejection.reasonCode;
  receipt.message = rejection.message;
  receipt.durationMs = 0;
  receipt.documentChanged = false;
  receipt.fallback = rejection.fallback;
  receipt.lostEdits = rejection.lostEdits;
  receipt.screen = rejection.screen;
  if (rejection.snapshot && rejection.kind == "archicad") receipt.snapshot = rejection.snapshot;
  if (rejection.stage == ReceiptStage::Run) {
    HostLog("v2 command " + rejection.commandId + " (" + rejection.kind + ") rejected in the callback " +
            rejection.reasonCode + ": " + rejection.message);
  }
  if (transport.currentHost) {
    const std::optional<Host> current = transport.currentHost();
    if (current && !rejection.sender.Equals(current)) {
      HostLog("v2 command " + rejection.commandId +
              ": the bridge was reinstalled (page navigation) since it arrived; its receipt cannot reach the new "
              "page, the ledger keeps it");
    }
  }
  std::optional<Document> target = rejection.document ? rejection.document : CurrentDocument();
  Dispatch(ReceiptDispatch{rejection.requestId, rejection.envelopeHost.value_or(rejection.sender), rejection.sender,
                           std::move(target), std::move(receipt), rejection.ledger, rejection.stage});
}

void WriteHost::Dispatch(ReceiptDispatch dispatch) {
  ReceiptPayload& receipt = dispatch.receipt;
  if (!receipt.documentRevisionAfter) receipt.documentRevisionAfter = CurrentRevision();
  if (dispatch.ledger == LedgerCopy::Store) commandLedger.StoreReceipt(receipt.commandId, receipt);
  ReceiptDelivery delivery;
  delivery.fitted = FitReceipt(receipt, kReceiptBudget);
  delivery.text = WriteReceiptMessage(NonEmpty(dispatch.requestId), dispatch.from, dispatch.document, delivery.fitted);
  delivery.to = std::move(dispatch.to);
  delivery.requestRevision = dispatch.document ? dispatch.document->revision : std::string();
  delivery.stage = dispatch.stage;
  WriteHost* self = this;
  auto shared = std::make_shared<const ReceiptDelivery>(std::move(delivery));
  const bool posted = MainThreadDispatcher::Post([self, shared] {
    // The engine lives as long as the module; a delivery that outlived it has nowhere to go.
    if (Instance() != self) return;
    self->Deliver(*shared);
  });
  // A receipt that could not be queued is delivered now: dropped, it would leave the command
  // in flight and every later one BUSY.
  if (!posted) Deliver(*shared);
}

void WriteHost::Deliver(const ReceiptDelivery& delivery) {
  const ReceiptPayload& fitted = delivery.fitted;
  // A transport that throws must not skip the finish step: the command would stay in
  // flight and every later command would be BUSY until ARCHICAD restarts.
  if (!SendToPage(delivery.text, delivery.to, "v2 receipt " + fitted.commandId)) {
    HostLog("v2 receipt " + fitted.commandId +
            " not delivered (the session changed or the page is gone); the ledger keeps it");
  }
  HostLogReceipt(delivery.to.sessionId, fitted.commandId, fitted.kind, fitted.status, fitted.reasonCode.value_or(""),
                 delivery.requestRevision, fitted.documentRevisionAfter.value_or(""), fitted.documentChanged);
  if (delivery.stage == ReceiptStage::Run) {
    commandLedger.ClearInFlight(fitted.commandId);
    if (fitted.commandId == lastAcceptedId) lastReceiptAt = NowTicks();
  }
}

void WriteHost::DispatchReceipt(const Message& message, const Host& sender, ReceiptPayload receipt, LedgerCopy ledger,
                                ReceiptStage stage) {
  Dispatch(ReceiptDispatch{message.id, message.host.value_or(sender), sender, message.document, std::move(receipt),
                           ledger, stage});
}

void WriteHost::ClearInFlight(const std::string& commandId) { commandLedger.ClearInFlight(commandId); }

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
