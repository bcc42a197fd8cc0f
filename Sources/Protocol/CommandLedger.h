#pragma once
// The write host's memory of protocol 2.1 traffic for the life of the process: every command
// id admitted or refused after its token verified, each command's first receipt, the nonces
// of the current page session, whether that session completed its hello, and the command in
// flight. Main thread only; no locks.

#include "Protocol/CommandLedgerOutput.h"
#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Korvane::CadV2 {

// Writes are always enabled in this build.
inline constexpr bool HostWritesEnabled() { return true; }

struct LedgerEntry {
  std::string commandId;
  std::string kind = "archicad";
  std::string receivedAt;                 // host time when the entry was made (RFC 3339)
  std::optional<ReceiptPayload> receipt;  // the first receipt stored, unfitted, less its output
  std::optional<StoredOutput> output;     // that receipt's output, until the entry is pruned
  std::optional<std::string> planId;
  std::string documentId;  // of the envelope that brought the command
};

// What the write host knows when it admits a command or answers a query.
struct HostState {
  std::optional<Host> liveHost;
  std::optional<Document> openDocument;
  std::string busyReason;  // non-empty when the host cannot run a command now
};

struct [[nodiscard]] Admission {
  std::string reasonCode;  // empty when accepted
  std::string message;     // "accepted", or the refusal's sentence
  std::optional<LedgerSummary> earlier;  // DUPLICATE only
};

struct [[nodiscard]] ExpiryCheck {
  std::string reasonCode;  // empty when acceptable
  std::string message;
};

// The envelope's issuedAt and expiresAt against the host time (all 100-ns ticks).
ExpiryCheck CheckExpiry(const Message& message, std::int64_t nowTicks);

class CommandLedger {
 public:
  static constexpr std::size_t kMaxNonces = 20000;
  static constexpr std::size_t kEntriesWithOutput = 500;

  // Decides whether a verified, validated command may run; records its id whatever the
  // outcome past the duplicate check, so a resend is always DUPLICATE.
  Admission Admit(const Message& message, const HostState& state, std::int64_t nowTicks);
  // DUPLICATE, with the summary of the first one, when the id is known; nothing changes. The
  // first rule of admission, and the answer to a known id whatever else its message says.
  [[nodiscard]] std::optional<Admission> RefuseKnownId(const std::string& commandId) const;

  const LedgerEntry* Find(const std::string& commandId) const;
  const LedgerEntry& Record(const std::string& commandId, const std::string& kind,
                            const std::optional<std::string>& planId, const std::string& documentId);
  void StoreReceipt(const std::string& commandId, const ReceiptPayload& receipt);
  [[nodiscard]] std::optional<ReceiptPayload> ReceiptFor(const std::string& commandId) const;
  LedgerSummary Summary(const std::string& commandId) const;
  [[nodiscard]] bool RememberNonce(const std::string& nonce);
  // Empty when the envelope is bound to the live session and the open document.
  std::string CheckBinding(const Message& message, const HostState& state) const;
  void ResetSession();
  void ClearInFlight(const std::string& commandId);

  bool WritesEnabled() const { return writesEnabled; }
  bool HelloDone() const { return helloDone; }
  void SetHelloDone(bool done) { helloDone = done; }
  const std::string& InFlight() const { return inFlight; }
  std::size_t EntryCount() const { return entries.size(); }

 private:
  void Prune();

  std::unordered_map<std::string, LedgerEntry> entries;
  std::vector<std::string> order;
  std::uint64_t pruneCursor = 0;
  bool writesEnabled = HostWritesEnabled();
  bool helloDone = false;
  std::unordered_set<std::string> nonces;
  std::deque<std::string> nonceOrder;
  std::string inFlight;
};

}  // namespace Korvane::CadV2
