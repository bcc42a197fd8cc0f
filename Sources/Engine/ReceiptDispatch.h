#pragma once
// The records of the receipt road: a refusal (FinishCommand) becomes a receipt to dispatch
// (Dispatch), which is stored, fitted, written out and posted as one delivery (Deliver).
// Main thread.

#include <optional>
#include <string>

#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2::AcHost {

// Whether the command ledger keeps the receipt as the command's outcome: a duplicate's own
// receipt and an unverified refusal are not kept.
enum class LedgerCopy { Store, Skip };

// Where the receipt ends the command: at admission (it never ran) or at the end of its run
// from the queue, which logs a refusal as made in the callback and clears the command's
// in-flight entry once the receipt was offered to the page.
enum class ReceiptStage { Admission, Run };

// A command refused with a reason code, answered with a "rejected" receipt.
struct CommandRejection {
  Host sender;                       // who sent it; the receipt goes back to it
  std::string requestId;             // the envelope id of the command's message
  std::string commandId;
  std::string kind;
  std::optional<Document> document;  // the command's own; the open one when absent
  std::optional<Host> envelopeHost;  // the command's host; the sender when absent
  std::string reasonCode;
  std::string message;
  LedgerCopy ledger = LedgerCopy::Store;
  ReceiptStage stage = ReceiptStage::Run;
  std::optional<SnapshotRef> snapshot;  // reported for an "archicad" step only
  std::optional<FallbackInfo> fallback;
  std::optional<LostEdits> lostEdits;
  std::optional<ScreenSummary> screen;
};

// The rejection of a command by its message, stored and ending its run.
CommandRejection RejectionOf(const Message& command, const Host& sender, const std::string& kind,
                             const std::string& reasonCode, const std::string& text);

// A receipt on its way to the page.
struct ReceiptDispatch {
  std::string requestId;
  Host from;  // the envelope's host
  Host to;    // the page it is addressed to
  std::optional<Document> document;
  ReceiptPayload receipt;
  LedgerCopy ledger = LedgerCopy::Store;
  ReceiptStage stage = ReceiptStage::Run;
};

// A receipt fitted and written out, posted to a later turn of the main thread.
struct ReceiptDelivery {
  std::string text;
  Host to;
  ReceiptPayload fitted;
  std::string requestRevision;  // the revision the command named, for the log
  ReceiptStage stage = ReceiptStage::Run;
};

}  // namespace Korvane::CadV2::AcHost
