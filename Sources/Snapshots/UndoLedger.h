#pragma once
// The write host's in-memory ledger of open documents and of the add-on's own committed
// modelling steps: it makes the revision texts the page sees, notices edits made in
// ARCHICAD outside the add-on, and tells an undo or a restore what it would take back.
// Lives on the main thread with the write host; nothing of it reaches the disk.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Protocol/ReceiptPayload.h"  // LostEdits, the receipt part the ledger fills
#include "Snapshots/UndoPlan.h"

namespace Korvane::CadV2 {

// Eight lower-case hex digits from one draw of the random device: a document's session id.
std::string NewLedgerSessionId();

// Element count and highest stamp of one model read; a cheap stand-in for the whole model.
struct StampTotals {
  std::uint64_t elementCount = 0;
  std::uint64_t highestStamp = 0;

  friend bool operator==(const StampTotals&, const StampTotals&) = default;
};

StampTotals SummarizeStamps(const std::map<std::string, std::uint64_t>& stamps);

// An edit made in ARCHICAD outside our actions, inferred from stamps or from our next write.
struct HostEdit {
  std::string text;
  std::int64_t sequence = 0;  // the ledger's change sequence when it was recorded
};

// The part of a document record that the write host reads for revisions and totals.
struct LedgerSession {
  std::string sessionId;
  std::int64_t revision = 0;
  bool hasTotals = false;
  StampTotals totals;
};

struct LedgerDocument {
  std::string documentKey;
  std::string documentId;
  LedgerSession session;
  std::int32_t documentOrdinal = 0;  // 1 for the first document the ledger ever made
  std::vector<HostEdit> hostEdits;
  std::int64_t lastChangeSequence = 0;
};

// One committed modelling step of ours, as stored.
struct LedgerAction {
  std::string actionId;  // "ac-undo-" + counter
  std::string commandId;
  std::optional<std::string> planId;
  std::string stepName;
  std::string documentKey;
  std::string documentId;
  std::int32_t documentOrdinal = 0;
  std::string effect;
  bool compensable = false;
  std::map<std::string, std::uint64_t> elements;  // created ids with their (followed) stamps
  std::vector<std::string> modified;
  std::vector<std::string> deleted;
  std::optional<std::string> snapshotId;
  bool compensated = false;
  std::int64_t sequence = 0;
  std::map<std::string, std::vector<std::string>> laterWriters;
  std::set<std::string> changedOutside;
  std::set<std::string> writtenUnverified;
};

// What the modelling step hands over when a step committed.
struct CommittedAction {
  std::string commandId;
  std::optional<std::string> planId;
  std::string stepName;
  std::string effect;
  std::map<std::string, std::uint64_t> created;        // stamps after the step
  std::map<std::string, std::uint64_t> modifiedAfter;  // stamps after the step
  std::vector<std::string> deleted;
  std::vector<std::string> namedHostIds;
  std::optional<std::string> snapshotId;
  StampTotals totalsAfter;
  std::map<std::string, std::uint64_t> modifiedBefore;  // stamps before the step
};

// A document's place in the ledger at one moment; kept with a snapshot.
struct UndoMark {
  std::string documentKey;
  std::int32_t documentOrdinal = -1;
  std::int64_t changeSequence = 0;
  bool missing = true;
};

// The state of one action for an undo.
struct ActionCheck {
  bool found = false;
  bool clean = false;
  std::string state;  // "", "not_found", "compensated", "other_document", "modified_or_deleted",
                      // "hosts_foreign", "changed"
  std::vector<std::string> gone;
  std::vector<std::string> changed;
  std::vector<std::string> foreignHosted;
  bool allGone = false;
  std::vector<std::string> changedOutside;
  std::vector<std::string> laterCommands;
};

class UndoLedger {
 public:
  explicit UndoLedger(std::function<std::string()> idMaker = {});

  // Documents, keyed by the write host's document key.
  void EnsureDocument(const std::string& key, const std::string& documentId);
  bool HasDocument(const std::string& key) const;
  const LedgerDocument* FindDocument(const std::string& key) const;
  const LedgerSession* SessionIdOf(const std::string& key) const;
  [[nodiscard]] std::optional<std::string> RevisionOf(const std::string& key) const;
  void ForgetDocument(const std::string& key);
  void BumpRevision(const std::string& key, const StampTotals& totals);
  bool NoteHostEditByStamps(const std::string& key, const StampTotals& totals, const std::string& text);

  // Our own actions.
  const LedgerAction& RecordAction(const std::string& key, const CommittedAction& action);
  const LedgerAction* FindAction(const std::string& commandId) const;
  const std::vector<std::string>& ActionOrder() const { return actionOrder_; }
  UndoMark MarkOf(const std::string& key) const;
  // The edits a restore to the mark would discard, newest first.
  LostEdits LostEditsSince(const UndoMark& mark) const;
  ActionCheck ClassifyElements(const std::string& commandId, const std::map<std::string, std::uint64_t>& model,
                               const std::map<std::string, std::string>& hosted,
                               const std::set<std::string>& undoSet) const;
  // Whether deleting again what the target's actions created is still safe, and what to delete.
  // The command id wins over the plan id; changes nothing.
  UndoPlan PlanUndo(const std::string& key, const std::optional<std::string>& targetCommandId,
                    const std::optional<std::string>& targetPlanId, const std::map<std::string, std::uint64_t>& model,
                    const std::map<std::string, std::string>& hosted, const std::optional<std::string>& snapshotId,
                    const UndoMark* mark) const;
  void MarkCompensated(const std::string& key, const std::vector<std::string>& commandIds, const StampTotals& totals);
  void MarkCompensatedWithoutTotals(const std::string& key, const std::vector<std::string>& commandIds);

  std::int64_t ChangeSequence() const { return changeSequence_; }

 private:
  LedgerDocument* FindDocumentMutable(const std::string& key);
  bool AnyEditAfter(const LedgerDocument& document, std::int64_t sequence) const;
  void MarkActionsCompensated(const std::vector<std::string>& commandIds);

  std::function<std::string()> idMaker_;
  std::map<std::string, LedgerDocument> documents_;
  std::map<std::string, LedgerAction> actions_;
  std::vector<std::string> actionOrder_;
  std::uint64_t actionCounter_ = 0;
  std::int64_t changeSequence_ = 0;
  std::int32_t documentCounter_ = 0;
};

}  // namespace Korvane::CadV2
