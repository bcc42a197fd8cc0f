// The one entry of every protocol 2.1 text from the page: parse, route by type, answer
// refusals and receipt queries at once, queue hellos, and queue each accepted command to
// the handler of its kind from the handler table.

#include <string>
#include <utility>

#include "Engine/CommandTiming.h"
#include "Engine/WriteHost.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Protocol/OutgoingMessages.h"
#include "Protocol/ParseMessage.h"
#include "Protocol/SignedCommand.h"
#include "Shell/DeveloperHostLog.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {
namespace {

// Turns an empty id or type into an absent value, so the error and query writers are handed
// nothing rather than an empty string.
std::optional<std::string> NonEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Sorts the codes about a command's token from the rest. RefuseMessage uses it when a refusal goes
// out as a plain error; a code not listed here is sent unchanged.
bool IsTokenCode(const std::string& code) {
  return code == Reason::kUnsigned || code == Reason::kMalformed || code == Reason::kBadAlg ||
         code == Reason::kUnknownKey || code == Reason::kBadSignature || code == Reason::kNotYetValid ||
         code == Reason::kBinding;
}

// Builds the log line from copies of the command's own fields. An absent plan, step or snapshot
// policy prints as a dash, while a missing document leaves the revision blank. The summary goes
// through CutText with a limit of 80, and the scope is given as counts, so the line stays short
// however many ids it has.
std::string AcceptedLine(const Message& command, const std::string& kind) {
  std::string line = "v2 command " + command.commandId + " (" + kind + ") accepted: \"" +
                     CutText(command.summary, 80) + "\" plan=" +
                     command.planId.value_or("-") + " step=" + command.stepId.value_or("-") +
                     " snapshot=" + command.snapshotPolicy.value_or("-") +
                     " budget=" + std::to_string(command.timeBudgetMs) +
                     " revision=" + (command.document ? command.document->revision : std::string()) +
                     " commands=" + std::to_string(command.commands.size());
  if (command.scope) {
    line += " scope=[ids " + std::to_string(command.scope->ids.size()) + ", fromPlans " +
            std::to_string(command.scope->fromPlans.size()) + "]";
  }
  return line;
}

// A duplicate's own receipt: the first receipt of its id stays as stored, and this one is not recorded.
ReceiptPayload DuplicateReceipt(const std::string& commandId, const std::string& kind, const Admission& admission) {
  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = kind;
  receipt.status = "rejected";
  receipt.reasonCode = Reason::kDuplicate;
  receipt.message = admission.message;
  receipt.durationMs = 0;
  // The earlier ledger entry travels inside the rejection, so the sender learns what became of the
  // first command with this id.
  receipt.ledger = admission.earlier;
  // Nothing ran for the duplicate, hence no change to the document and a duration of zero.
  receipt.documentChanged = false;
  return receipt;
}

std::string RefusedLine(const std::string& commandId, const std::string& kind, const Admission& admission) {
  return "v2 command " + commandId + " (" + kind + ") refused " + admission.reasonCode + ": " + admission.message;
}

// A command refused before it was queued, answered to its sender and stored.
CommandRejection AdmissionRejection(const Message& command, const Host& sender, const std::string& kind,
                                    const std::string& reasonCode, const std::string& text) {
  CommandRejection rejection = RejectionOf(command, sender, kind, reasonCode, text);
  rejection.stage = ReceiptStage::Admission;
  return rejection;
}

// The first checks of a hello or a receipt query: a nonce new to this session, then its issue and expiry times.
ExpiryCheck CheckNonceAndExpiry(CommandLedger& ledger, const Message& message, std::int64_t now) {
  // The nonce is tested before the times, so a repeated message is answered as a bad nonce even
  // when it has also expired. An empty code in the returned check means both tests passed.
  if (!ledger.RememberNonce(message.nonce)) return {Reason::kBadNonce, "this nonce was already used in this session"};
  return CheckExpiry(message, now);
}

}  // namespace

// An empty answer means the host is free. When a restore and a command are both under way, the
// restore is the one reported.
std::string WriteHost::BusyReason() const {
  if (restoreRunning) return "a restore is running";
  if (!runningCommandId.empty()) return "an KOR\\VANE command is running";
  return {};
}

// Gathers the facts that admission and the binding check compare a message with. They are read
// anew on each call because the open document and the busy reason can change between messages.
HostState WriteHost::AdmissionState(const Host& sender) {
  HostState state;
  state.liveHost = sender;
  state.openDocument = CurrentDocument();
  state.busyReason = BusyReason();
  return state;
}

void WriteHost::OnMessage(const std::string& text, const Host& sender) {
  // Read once, before parsing, so that the nonce, expiry, token and admission checks of this
  // message all measure against the same arrival time.
  const std::int64_t now = NowTicks();
  ParseResult result = ParseMessage(text);

  {
    // Points into the result and is null after a failed parse. The log then falls back on the type
    // and id that the parser could still read, so a refused text is logged as well.
    const Message* parsed = result.parsed ? &*result.parsed : nullptr;
    HostLogIn(sender.sessionId, parsed ? parsed->type : result.type, parsed ? parsed->id : result.id, result.kind,
              result.commandId, parsed && parsed->document ? parsed->document->revision : std::string());
  }

  // No token has been checked at this point, so the refusal is passed on as unverified and leaves
  // the ledger alone.
  if (!result.parsed) {
    RefuseMessage(result, false, sender);
    return;
  }
  const Message& message = *result.parsed;
  if (message.type == "cad.hello") {
    OnHello(message, sender, now);
  } else if (message.type == "cad.receipt.query") {
    OnReceiptQuery(message, sender, now);
  } else {
    // Every parsed type other than the two above is treated as a signed command and has to pass
    // the token check.
    OnSignedCommand(message, sender, now);
  }
}

void WriteHost::OnHello(const Message& message, const Host& sender, std::int64_t now) {
  // The bindings are copies that later checks may overwrite. An empty code means no refusal so
  // far, and each further check runs only while it is empty.
  auto [code, reason] = CheckNonceAndExpiry(commandLedger, message, now);
  // A missing minor is refused just like an unknown one: 1 and 2 pass, 0 and 3 do not.
  if (code.empty() && (!message.minor || (*message.minor != 1 && *message.minor != 2))) {
    code = Reason::kUnsupported;
    reason = "this host speaks bridge protocol 2.1 with signed commands: send cad.hello with payload {\"minor\": 2}";
  }
  if (code.empty()) {
    // Bound at once, so a receipt query in the same turn already counts the hello.
    commandLedger.SetHelloDone(true);
    // Message and sender are captured by value because the parse result they come from ends with
    // OnMessage, before the queued answer needs them. The captured time is that of arrival, not of
    // the answer.
    Enqueue([this, message, sender, now] { AnswerHello(message, sender, now); });
    return;
  }
  // Ticks are 100 ns, so 10000 of them make a millisecond: a difference of 25000000 ticks is
  // logged as 2500 ms.
  HostLog("v2 hello refused " + code + ": " + reason + " (" + std::to_string((now - message.issuedAt) / 10000) +
          " ms after issue)");
  SendEnvelope(WriteErrorMessage(NonEmpty(message.id), message.host.value_or(sender), CurrentDocument(), code, reason,
                                 message.type),
               sender);
}

void WriteHost::OnReceiptQuery(const Message& message, const Host& sender, std::int64_t now) {
  // The reply names the host that the message gave, or the sender when it gave none. Delivery goes
  // to the sender either way.
  const Host replyHost = message.host.value_or(sender);
  auto [code, reason] = CheckNonceAndExpiry(commandLedger, message, now);
  if (code.empty()) {
    // Reached only with a fresh nonce and valid times. A non-empty binding text is the reason for
    // the refusal, and it is reported as a stale document.
    const std::string binding = commandLedger.CheckBinding(message, AdmissionState(sender));
    if (!binding.empty()) {
      code = Reason::kStaleDocument;
      reason = binding;
    }
  }
  const std::optional<Document> document = CurrentDocument();
  if (!code.empty()) {
    SendEnvelope(WriteErrorMessage(NonEmpty(message.id), replyHost, document, code, reason, message.type), sender);
    return;
  }
  // An id without a receipt is no error: the query is still answered, with an absent receipt and
  // found=false in the log.
  const std::optional<ReceiptPayload> receipt = commandLedger.ReceiptFor(message.queryCommandId);
  HostLog("v2 receipt.query " + message.queryCommandId + ": found=" + (receipt ? "true" : "false") +
          (receipt ? " status=" + receipt->status : std::string()));
  SendEnvelope(WriteReceiptQueryResult(NonEmpty(message.id), replyHost, document, message.queryCommandId, receipt),
               sender);
}

void WriteHost::OnSignedCommand(const Message& message, const Host& sender, std::int64_t now) {
  // Nothing of it runs unless its token verifies and admission accepts it.
  TokenBinding binding;
  // Whole seconds from 100 ns ticks, rounded down: 25000000 ticks become 2.
  binding.hostTimeSeconds = now / 10000000;
  binding.hostKind = "archicad";
  binding.bridgeInstanceId = sender.bridgeInstanceId;
  const SignedCommandCheck outcome = CheckSignedCommand(message, trustedKeys, binding);
  // Both conditions are needed, since the parsed command is dereferenced below and a code alone
  // already means refusal. The verified flag goes along because it decides whether the refusal may
  // touch the ledger.
  if (!outcome.parsed || !outcome.code.empty()) {
    RefuseMessage(outcome, outcome.verified, sender);
    return;
  }
  const Message& command = *outcome.parsed;
  const std::string kind = KindOrArchicad(command.kind);
  HostLog("v2 command " + command.commandId + " (" + kind + "): token verified with " + outcome.keyId);

  HostState state = AdmissionState(sender);
  // The timing note only fills a gap: a running restore or command keeps its own reason. Admission
  // then sees the note as a busy reason.
  if (state.busyReason.empty()) {
    state.busyReason = CommandTimingNote(command.issuedAt, lastAcceptedId, lastAcceptedAt, lastReceiptAt);
  }
  // An empty reason code is acceptance; from here on, every refusal has to return before the
  // command is queued.
  const Admission admission = commandLedger.Admit(command, state, now);
  if (!admission.reasonCode.empty()) {
    HostLog(RefusedLine(command.commandId, kind, admission));
    if (admission.reasonCode == Reason::kDuplicate) {
      DispatchReceipt(command, sender, DuplicateReceipt(command.commandId, kind, admission), LedgerCopy::Skip,
                      ReceiptStage::Admission);
    } else {
      // Other refusals end the command through the usual finishing path, unlike a duplicate, whose
      // receipt is dispatched with the ledger copy skipped.
      FinishCommand(AdmissionRejection(command, sender, kind, admission.reasonCode, admission.message));
    }
    return;
  }

  // Set only after admission, so a refused command does not disturb the timing note of the next
  // one. The receipt time is cleared as well, because the old value belongs to the command
  // accepted before this one.
  lastAcceptedId = command.commandId;
  lastAcceptedAt = NowTicks();
  lastReceiptAt = 0;
  HostLog(AcceptedLine(command, kind));

  const CommandHandler handler = FindCommandHandler(kind);
  if (handler == nullptr) {
    // Admission already refuses the only other kind validation lets through.
    CommandRejection rejection =
        AdmissionRejection(command, sender, kind, Reason::kUnsupported, "ARCHICAD does not run kind " + kind);
    // AdmissionRejection marks the admission stage, but this command has already been admitted, so
    // the stage is corrected before the receipt is built.
    rejection.stage = ReceiptStage::Run;
    FinishCommand(rejection);
    return;
  }
  // The command and sender are copied into the task, which can run after this call and its locals
  // are gone.
  EnqueueCommand(command, sender, [this, handler, command, sender] { RunHandler(handler, command, sender); });
}

// Answers in one of two forms. With both a command id and a message id the sender gets a receipt;
// lacking either, it gets a plain error message.
void WriteHost::RefuseMessage(const ParseResult& result, bool verified, const Host& sender) {
  const std::string suffix =
      !result.commandId.empty() && !verified ? " (commandId not verified: not in the ledger)" : "";
  const std::string label =
      !result.commandId.empty() ? result.commandId : (!result.id.empty() ? result.id : std::string("-"));
  const std::string type = result.type.empty() ? std::string("?") : result.type;
  HostLog("v2 refused " + type + " " + label + ": " + result.code + " " + result.message + suffix);

  if (!result.commandId.empty() && !result.id.empty()) {
    const std::string kind = KindOrArchicad(result.kind);
    if (verified) {
      // A verified id the ledger holds keeps its first outcome, whatever else this message got wrong.
      if (const std::optional<Admission> duplicate = commandLedger.RefuseKnownId(result.commandId)) {
        HostLog(RefusedLine(result.commandId, kind, *duplicate));
        Dispatch(ReceiptDispatch{result.id, sender, sender, CurrentDocument(),
                                 DuplicateReceipt(result.commandId, kind, *duplicate), LedgerCopy::Skip,
                                 ReceiptStage::Admission});
        return;
      }
      // Comes after the known-id test, because an id recorded first would be found there and its
      // first refusal answered as a duplicate. An unverified id is never recorded, so it cannot
      // take the place of a real command.
      commandLedger.Record(result.commandId, kind, NonEmpty(result.planId), "");
    }
    CommandRejection rejection;
    rejection.sender = sender;
    rejection.requestId = result.id;
    rejection.commandId = result.commandId;
    rejection.kind = kind;
    rejection.envelopeHost = sender;
    rejection.reasonCode = result.code;
    rejection.message = result.message;
    rejection.ledger = verified ? LedgerCopy::Store : LedgerCopy::Skip;
    rejection.stage = ReceiptStage::Admission;
    FinishCommand(rejection);
    return;
  }

  std::string code = result.code;
  std::string text = result.message;
  // A plain error carries token trouble as an invalid request. The specific code moves to the
  // front of the text so that it is not lost.
  if (IsTokenCode(code)) {
    text = code + ": " + text;
    code = Reason::kInvalidRequest;
  }
  SendEnvelope(WriteErrorMessage(NonEmpty(result.id), sender, CurrentDocument(), code, text, NonEmpty(result.type)),
               sender);
}

}  // namespace Korvane::CadV2::AcHost
