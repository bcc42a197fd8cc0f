/*
 * Decides whether an incoming command may run and remembers what became of it. Admit passes a
 * message through a fixed chain of refusals, and only the last step claims the single in-flight
 * slot, which stays taken until ClearInFlight is called with the same id. StoreReceipt later
 * attaches the outcome that ReceiptFor and Summary report, the latter also for duplicates. Entries
 * stay for the life of the ledger, while Prune drops the stored outputs of older ones and
 * ResetSession forgets only nonces and the hello.
 */
#include "Protocol/CommandLedger.h"

#include "Foundation/ReasonCodes.h"
#include "Foundation/WireTime.h"

#include <limits>

namespace Korvane::CadV2 {
namespace {

// Ticks are 100 ns, so one second is 10,000,000 of them and 30 s is 300,000,000.
constexpr std::int64_t kMaxTtlTicks = 300000000;    // 30 s
constexpr std::int64_t kMaxLeadTicks = 50000000;    // 5 s

}  // namespace

// Both limits are inclusive: a message whose expiresAt equals nowTicks still passes, and so does a
// lifetime of exactly 300,000,000 ticks. Expiry is tested first, so a message that is both expired
// and malformed is reported as expired.
ExpiryCheck CheckExpiry(const Message& message, std::int64_t nowTicks) {
  if (message.expiresAt < nowTicks) {
    return {Reason::kExpired,
            "expired at " + FormatRfc3339(message.expiresAt) + " (host time " + FormatRfc3339(nowTicks) + ")"};
  }
  // expiresAt > issuedAt makes the unsigned difference exact.
  if (message.expiresAt <= message.issuedAt ||
      static_cast<std::uint64_t>(message.expiresAt) - static_cast<std::uint64_t>(message.issuedAt) >
          static_cast<std::uint64_t>(kMaxTtlTicks)) {
    return {Reason::kInvalidRequest, std::string("expiresAt - issuedAt must be 1 ms to ") + "30000" + " ms"};
  }
  // The first half keeps nowTicks + kMaxLeadTicks from overflowing; for a host time that close to
  // the type's maximum the lead test is skipped.
  if (nowTicks <= std::numeric_limits<std::int64_t>::max() - kMaxLeadTicks && message.issuedAt > nowTicks + kMaxLeadTicks) {
    return {Reason::kInvalidRequest, "issuedAt is more than 5 s in the future"};
  }
  return {};
}

std::optional<Admission> CommandLedger::RefuseKnownId(const std::string& commandId) const {
  if (Find(commandId) == nullptr) return std::nullopt;
  return Admission{Reason::kDuplicate, "this commandId was already received; it is never executed twice",
                   Summary(commandId)};
}

Admission CommandLedger::Admit(const Message& message, const HostState& state, std::int64_t nowTicks) {
  if (std::optional<Admission> duplicate = RefuseKnownId(message.commandId)) return *duplicate;
  // Recording comes before the remaining checks, so a command refused below for its nonce, expiry,
  // binding or a busy host still uses up its id. A retry needs a new commandId.
  Record(message.commandId, message.kind.empty() ? "archicad" : message.kind, message.planId,
         message.document.has_value() ? message.document->id : std::string());

  // The nonce is consumed here even when a later check refuses the message.
  if (!RememberNonce(message.nonce)) {
    return {Reason::kBadNonce, "this nonce was already used in this session", std::nullopt};
  }
  const ExpiryCheck expiry = CheckExpiry(message, nowTicks);
  if (!expiry.reasonCode.empty()) return {expiry.reasonCode, expiry.message, std::nullopt};
  const std::string binding = CheckBinding(message, state);
  if (!binding.empty()) return {Reason::kStaleDocument, binding, std::nullopt};
  if (!inFlight.empty()) return {Reason::kBusy, "another command is in flight (" + inFlight + ")", std::nullopt};
  if (!state.busyReason.empty()) {
    return {Reason::kBusy, "ARCHICAD is busy (" + state.busyReason + "); nothing ran", std::nullopt};
  }
  const std::string language = message.language.value_or("");
  if (message.kind == "execute") {
    return {Reason::kUnsupported,
            "ARCHICAD runs Tapir and JSON API commands (kind archicad), not " + language + " code", std::nullopt};
  }
  if (message.kind == "query" && !message.hasCommands) {
    return {Reason::kUnsupported,
            "an ARCHICAD query carries commands ({api, name, parameters}), not " + language + " code", std::nullopt};
  }
  // Reached only when every refusal has been passed, so a refused command never occupies the slot.
  inFlight = message.commandId;
  return {"", "accepted", std::nullopt};
}

const LedgerEntry* CommandLedger::Find(const std::string& commandId) const {
  const auto it = entries.find(commandId);
  return it == entries.end() ? nullptr : &it->second;
}

// The first record of an id wins: a second call returns the existing entry and ignores its other
// arguments.
const LedgerEntry& CommandLedger::Record(const std::string& commandId, const std::string& kind,
                                         const std::optional<std::string>& planId, const std::string& documentId) {
  const auto found = entries.find(commandId);
  if (found != entries.end()) return found->second;
  LedgerEntry entry;
  entry.commandId = commandId;
  // An empty kind leaves the entry's default, "archicad", in place.
  if (!kind.empty()) entry.kind = kind;
  entry.receivedAt = NowRfc3339();
  entry.planId = planId;
  entry.documentId = documentId;
  entries.emplace(commandId, std::move(entry));
  // Ids are appended in step with the map, and nothing erases an entry, so Prune can look up an id
  // from this list without testing the result.
  order.push_back(commandId);
  Prune();
  return entries.find(commandId)->second;
}

// Only the first receipt for a recorded id is kept; an unknown id or a second receipt is ignored.
void CommandLedger::StoreReceipt(const std::string& commandId, const ReceiptPayload& receipt) {
  const auto it = entries.find(commandId);
  if (it == entries.end() || it->second.receipt.has_value()) return;
  LedgerEntry& entry = it->second;
  entry.receipt = receipt;
  if (receipt.output.has_value()) {
    // The output is held apart from the receipt so that Prune can free the bulky part while
    // status, reason and message remain. ReceiptFor joins the two again.
    entry.output.emplace(*receipt.output);
    entry.receipt->output.reset();
  }
  Prune();
}

std::optional<ReceiptPayload> CommandLedger::ReceiptFor(const std::string& commandId) const {
  const LedgerEntry* entry = Find(commandId);
  if (entry == nullptr) return std::nullopt;
  if (entry->receipt.has_value()) {
    ReceiptPayload receipt = *entry->receipt;
    // After pruning there is nothing to join, and the receipt goes out without its output.
    if (entry->output.has_value()) receipt.output = entry->output->Output();
    return receipt;
  }
  // A known id without a receipt gets status "unknown", which tells the caller that the command
  // arrived; an id never recorded gives no receipt at all.
  ReceiptPayload placeholder;
  placeholder.commandId = entry->commandId;
  placeholder.kind = entry->kind;
  placeholder.status = "unknown";
  placeholder.message = "received; no outcome recorded yet";
  return placeholder;
}

LedgerSummary CommandLedger::Summary(const std::string& commandId) const {
  LedgerSummary summary;
  summary.status = "unknown";
  const LedgerEntry* entry = Find(commandId);
  if (entry == nullptr) return summary;
  summary.receivedAt = entry->receivedAt;
  if (entry->receipt.has_value()) {
    summary.status = entry->receipt->status;
    summary.reasonCode = entry->receipt->reasonCode;
    summary.documentChanged = entry->receipt->documentChanged;
  }
  return summary;
}

// The set answers membership and the deque keeps arrival order, so both must hold the same nonces.
// With kMaxNonces at 20000, adding the 20001st evicts the oldest.
bool CommandLedger::RememberNonce(const std::string& nonce) {
  if (!nonces.insert(nonce).second) return false;
  nonceOrder.push_back(nonce);
  while (nonceOrder.size() > kMaxNonces) {
    nonces.erase(nonceOrder.front());
    nonceOrder.pop_front();
  }
  return true;
}

// Checks run from the widest mismatch to the narrowest, and the first one decides the sentence:
// host, hello, open document, document id, revision. A message without a host or a document counts
// as a mismatch.
std::string CommandLedger::CheckBinding(const Message& message, const HostState& state) const {
  if (!state.liveHost.has_value() || !state.liveHost->Equals(message.host)) {
    return "host or session differs from the live bridge; send cad.hello again";
  }
  if (!helloDone) {
    return "this bridge session has not completed a protocol 2.1 hello (send cad.hello with payload {\"minor\": 2})";
  }
  if (!state.openDocument.has_value()) return "no document is open";
  if (!message.document.has_value() || message.document->id != state.openDocument->id) {
    return "the document differs from the open one; send cad.hello again";
  }
  if (message.document->revision != state.openDocument->revision) {
    return "the document changed since this action was prepared (revision " + message.document->revision + ", now " +
           state.openDocument->revision + ")";
  }
  return {};
}

// Entries and the in-flight id survive, so a commandId from an earlier session is still refused as
// a duplicate.
void CommandLedger::ResetSession() {
  nonces.clear();
  nonceOrder.clear();
  helloDone = false;
}

// The comparison keeps a late call for one command from releasing the slot held by another.
void CommandLedger::ClearInFlight(const std::string& commandId) {
  if (inFlight == commandId) inFlight.clear();
}

void CommandLedger::Prune() {
  if (order.size() <= kEntriesWithOutput) return;
  const std::uint64_t end = order.size() - kEntriesWithOutput;
  // The cursor only moves forward, so each entry is visited once and the cost is spread over the
  // calls. With 501 ids recorded, end is 1 and only the oldest entry loses its output.
  for (; pruneCursor < end; ++pruneCursor) {
    LedgerEntry& entry = entries.find(order[pruneCursor])->second;
    entry.output.reset();
  }
}

}  // namespace Korvane::CadV2
