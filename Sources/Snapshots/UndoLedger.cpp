/*
 * Keeps an in-memory record of open documents and of our committed actions, and answers from it
 * what an undo or a restore would meet. One change sequence, shared by all documents, puts host
 * edits, actions and marks in order. RecordAction moves the expected stamps of earlier actions
 * forward with each write of ours, and ClassifyElements later compares them with a fresh model
 * read. NoteHostEditByStamps has to see a read before RecordAction replaces the stored totals, or
 * an outside edit can only be found through the stamps of elements we wrote.
 */
#include "Snapshots/UndoLedger.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "Foundation/GuidText.h"
#include "Foundation/Utf16.h"

namespace Korvane::CadV2 {
namespace {

// The ledger holds element ids only in canonical GUID form; a text that is no GUID stays.
std::string NormalizeId(const std::string& id) {
  std::string canonical = CanonicalGuid(id);
  return canonical.empty() ? id : canonical;
}

// Two keys that normalize to the same id collapse into one entry, and the later one in map order
// wins.
std::map<std::string, std::uint64_t> NormalizeKeys(const std::map<std::string, std::uint64_t>& stamps) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& [id, stamp] : stamps) out[NormalizeId(id)] = stamp;
  return out;
}

// Session "0a1b2c3d" at revision 3 gives "r0a1b2c3d-3". The session part keeps a reopened
// document, whose count restarts at 0, from repeating its earlier texts.
std::string RevisionText(const LedgerSession& session) {
  return "r" + session.sessionId + "-" + std::to_string(session.revision);
}

}  // namespace

std::string NewLedgerSessionId() {
  std::random_device device;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
  return text;
}

StampTotals SummarizeStamps(const std::map<std::string, std::uint64_t>& stamps) {
  StampTotals totals;
  totals.elementCount = stamps.size();
  // Stamps {a: 5, b: 9} give a count of 2 and a highest stamp of 9; an empty map gives zero for
  // both.
  for (const auto& entry : stamps) totals.highestStamp = std::max(totals.highestStamp, entry.second);
  return totals;
}

UndoLedger::UndoLedger(std::function<std::string()> idMaker)
    : idMaker_(idMaker ? std::move(idMaker) : std::function<std::string()>(NewLedgerSessionId)) {}

void UndoLedger::EnsureDocument(const std::string& key, const std::string& documentId) {
  // A known key keeps its record, session and first document id. Only ForgetDocument makes room
  // for a fresh one.
  if (documents_.count(key) != 0) return;
  LedgerDocument document;
  document.documentKey = key;
  document.documentId = documentId;
  document.session.sessionId = idMaker_();
  // Ordinals are not reused. A document forgotten as 1 and opened again under the same key may
  // come back as 2, which is how its old actions are told apart from the new session.
  document.documentOrdinal = ++documentCounter_;
  documents_.emplace(key, std::move(document));
}

bool UndoLedger::HasDocument(const std::string& key) const { return documents_.count(key) != 0; }

const LedgerDocument* UndoLedger::FindDocument(const std::string& key) const {
  const auto it = documents_.find(key);
  return it == documents_.end() ? nullptr : &it->second;
}

LedgerDocument* UndoLedger::FindDocumentMutable(const std::string& key) {
  const auto it = documents_.find(key);
  return it == documents_.end() ? nullptr : &it->second;
}

const LedgerSession* UndoLedger::SessionIdOf(const std::string& key) const {
  const LedgerDocument* document = FindDocument(key);
  return document ? &document->session : nullptr;
}

std::optional<std::string> UndoLedger::RevisionOf(const std::string& key) const {
  const LedgerDocument* document = FindDocument(key);
  if (!document) return std::nullopt;
  return RevisionText(document->session);
}

// Only the document record goes. Its actions stay findable, but their ordinal no longer matches,
// so ClassifyElements answers "other_document" for them.
void UndoLedger::ForgetDocument(const std::string& key) { documents_.erase(key); }

// For a change the caller already knows about: storing the totals keeps the next stamp read from
// reporting it as a host edit, and lastChangeSequence does the same for RecordAction.
void UndoLedger::BumpRevision(const std::string& key, const StampTotals& totals) {
  LedgerDocument* document = FindDocumentMutable(key);
  if (!document) return;
  document->session.totals = totals;
  document->session.hasTotals = true;
  document->session.revision += 1;
  document->lastChangeSequence = ++changeSequence_;
}

bool UndoLedger::NoteHostEditByStamps(const std::string& key, const StampTotals& totals, const std::string& text) {
  LedgerDocument* document = FindDocumentMutable(key);
  if (!document) return false;
  if (!document->session.hasTotals) {
    // The first read of a document only learns what the model looks like.
    document->session.totals = totals;
    document->session.hasTotals = true;
    return false;
  }
  if (document->session.totals == totals) return false;
  // Going from 10 elements with highest stamp 50 to 11 with 57 adds one revision and one host
  // edit, however many elements changed in between.
  document->session.totals = totals;
  document->session.revision += 1;
  ++changeSequence_;
  document->hostEdits.push_back(
      {text.empty() ? std::string("ARCHICAD edit (seen by the element count or modiStamp)") : text, changeSequence_});
  return true;
}

bool UndoLedger::AnyEditAfter(const LedgerDocument& document, std::int64_t sequence) const {
  return std::any_of(document.hostEdits.begin(), document.hostEdits.end(),
                     [sequence](const HostEdit& edit) { return edit.sequence > sequence; });
}

// An unknown key gets a document with an empty id. The returned reference points into the action
// map and shows new content if the same command id is recorded again.
const LedgerAction& UndoLedger::RecordAction(const std::string& key, const CommittedAction& action) {
  if (!HasDocument(key)) EnsureDocument(key, "");
  LedgerDocument& document = *FindDocumentMutable(key);

  const std::map<std::string, std::uint64_t> after = NormalizeKeys(action.modifiedAfter);
  const std::map<std::string, std::uint64_t> before = NormalizeKeys(action.modifiedBefore);

  // Follow our earlier actions' elements that this write touched: a stamp that still
  // matches what the earlier action left moves forward with this write; one that does not
  // was changed in ARCHICAD in between.
  std::set<std::string> ours;
  std::vector<std::string> foundByThisWrite;
  for (const std::string& earlierId : actionOrder_) {
    LedgerAction& earlier = actions_.at(earlierId);
    if (earlier.compensated || earlier.documentKey != key || earlier.documentOrdinal != document.documentOrdinal) {
      continue;
    }
    for (auto& [element, stamp] : earlier.elements) {
      // Collected before the skips below, because the compensable test needs the elements of all
      // standing actions, not just those this write touched.
      ours.insert(element);
      const auto written = after.find(element);
      if (written == after.end()) continue;
      // Once an element is flagged its stamp is no longer followed; taking over the new stamp
      // would hide the outside change.
      if (earlier.changedOutside.count(element) != 0 || earlier.writtenUnverified.count(element) != 0) continue;
      const auto was = before.find(element);
      // Without a stamp from before the write, an outside change can be neither shown nor ruled
      // out.
      if (was == before.end()) {
        earlier.writtenUnverified.insert(element);
      } else if (was->second == stamp) {
        // If the earlier action left 40 and this write went from 40 to 46, 46 becomes the expected
        // stamp. Had the write started from 43, the element would be flagged below and keep 40.
        stamp = written->second;
        earlier.laterWriters[element].push_back(action.commandId);
      } else {
        earlier.changedOutside.insert(element);
        // Finds the last write of ours known to have touched the element: the creating action, or
        // the newest one that followed its stamp.
        std::int64_t lastWrite = earlier.sequence;
        const auto writers = earlier.laterWriters.find(element);
        if (writers != earlier.laterWriters.end() && !writers->second.empty()) {
          const auto last = actions_.find(writers->second.back());
          if (last != actions_.end()) lastWrite = last->second.sequence;
        }
        // Only an edit the ledger has not already seen some other way becomes a host edit.
        if (!AnyEditAfter(document, lastWrite) && document.lastChangeSequence <= lastWrite) {
          foundByThisWrite.push_back(element);
        }
      }
    }
  }
  // Added only after the loop. An edit pushed inside it would make AnyEditAfter true and keep the
  // other elements of this same write from being reported.
  for (const std::string& element : foundByThisWrite) {
    ++changeSequence_;
    document.hostEdits.push_back({"ARCHICAD edit of " + element + " (found by our next write)", changeSequence_});
  }

  LedgerAction stored;
  stored.actionId = "ac-undo-" + std::to_string(++actionCounter_);
  stored.commandId = action.commandId;
  stored.planId = action.planId;
  stored.stepName = action.stepName;
  stored.documentKey = key;
  stored.documentId = document.documentId;
  stored.documentOrdinal = document.documentOrdinal;
  stored.effect = action.effect;
  stored.elements = NormalizeKeys(action.created);
  for (const auto& entry : after) stored.modified.push_back(entry.first);
  for (const std::string& id : action.deleted) stored.deleted.push_back(NormalizeId(id));
  stored.snapshotId = action.snapshotId;

  std::set<std::string> hostIds;
  for (const std::string& id : action.namedHostIds) hostIds.insert(NormalizeId(id));
  // Deleting the created elements must be enough to take the step back. Placing an element in a
  // named host changes that host and still qualifies; changing an element that is neither named
  // nor ours does not.
  stored.compensable = stored.effect == "create" && !stored.elements.empty() && stored.deleted.empty() &&
                       std::all_of(stored.modified.begin(), stored.modified.end(), [&](const std::string& id) {
                         return hostIds.count(id) != 0 || ours.count(id) != 0;
                       });

  // Drawn after the edits found above, so they sort before this action.
  stored.sequence = ++changeSequence_;
  document.session.revision += 1;
  document.session.hasTotals = true;
  // Our own totals become the baseline, so the next stamp read does not take this write for a host
  // edit.
  document.session.totals = action.totalsAfter;

  actionOrder_.push_back(stored.commandId);
  LedgerAction& slot = actions_[stored.commandId];
  slot = std::move(stored);
  return slot;
}

const LedgerAction* UndoLedger::FindAction(const std::string& commandId) const {
  const auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : &it->second;
}

// For an unknown document the mark keeps ordinal -1, which no document carries since ordinals
// start at 1, so LostEditsSince will not call its answer exact.
UndoMark UndoLedger::MarkOf(const std::string& key) const {
  UndoMark mark;
  mark.documentKey = key;
  mark.changeSequence = changeSequence_;
  if (const LedgerDocument* document = FindDocument(key)) {
    mark.documentOrdinal = document->documentOrdinal;
    mark.missing = false;
  }
  return mark;
}

// Expects the stamps of the whole model, since an element absent from it counts as gone.
ActionCheck UndoLedger::ClassifyElements(const std::string& commandId, const std::map<std::string, std::uint64_t>& model,
                                         const std::map<std::string, std::string>& hosted,
                                         const std::set<std::string>& undoSet) const {
  ActionCheck check;
  const LedgerAction* action = FindAction(commandId);
  if (!action) {
    check.state = "not_found";
    return check;
  }
  check.found = true;
  if (action->compensated) {
    check.state = "compensated";
    return check;
  }
  const LedgerDocument* document = FindDocument(action->documentKey);
  if (!document || document->documentOrdinal != action->documentOrdinal) {
    check.state = "other_document";
    check.allGone = true;
    return check;
  }

  const std::map<std::string, std::uint64_t> current = NormalizeKeys(model);
  std::set<std::string> later;
  for (const auto& [element, stamp] : action->elements) {
    bool changed = false;
    const auto now = current.find(element);
    if (now == current.end()) {
      check.gone.push_back(element);
    } else {
      changed = now->second != stamp;
      if (action->changedOutside.count(element) != 0 || action->writtenUnverified.count(element) != 0) {
        check.changedOutside.push_back(element);
        changed = true;
      }
    }
    // Runs for gone elements too, so an id can be in both the gone and the changed list.
    const auto writers = action->laterWriters.find(element);
    if (writers != action->laterWriters.end()) {
      for (const std::string& writer : writers->second) {
        const LedgerAction* other = FindAction(writer);
        // If A created a wall and B wrote it, undoing A alone finds the wall changed, while an
        // undo set of A and B does not.
        if (other && !other->compensated && undoSet.count(writer) == 0) {
          later.insert(writer);
          changed = true;
        }
      }
    }
    if (changed) check.changed.push_back(element);
  }
  // Walks the recording order, so the commands come out oldest first; the second test lists an id
  // recorded twice only once.
  for (const std::string& id : actionOrder_) {
    if (later.count(id) != 0 && std::find(check.laterCommands.begin(), check.laterCommands.end(), id) ==
                                    check.laterCommands.end()) {
      check.laterCommands.push_back(id);
    }
  }
  check.allGone = !action->elements.empty() && check.gone.size() == action->elements.size();

  // A hosted element of ours whose host is ours too goes with it; one placed by somebody
  // else in an element of ours would be deleted along with its host.
  std::set<std::string> undone;
  for (const auto& entry : action->elements) undone.insert(entry.first);
  for (const std::string& id : undoSet) {
    if (const LedgerAction* other = FindAction(id)) {
      for (const auto& entry : other->elements) undone.insert(entry.first);
    }
  }
  for (const auto& [hostedId, ownerId] : hosted) {
    const std::string element = NormalizeId(hostedId);
    // The last condition passes over hosted entries whose element is no longer in the model.
    if (action->elements.count(NormalizeId(ownerId)) != 0 && undone.count(element) == 0 &&
        current.count(element) != 0) {
      check.foreignHosted.push_back(element);
    }
  }

  // An action that cannot be compensated is reported as such whatever its stamps say, and foreign
  // hosted elements decide the state only when nothing else changed.
  if (!action->compensable) {
    check.state = "modified_or_deleted";
  } else if (check.gone.empty() && check.changed.empty()) {
    check.clean = check.foreignHosted.empty();
    check.state = check.clean ? "" : "hosts_foreign";
  } else {
    check.state = "changed";
  }
  return check;
}

LostEdits UndoLedger::LostEditsSince(const UndoMark& mark) const {
  LostEdits lost;
  const LedgerDocument* document = FindDocument(mark.documentKey);
  if (!document || document->documentOrdinal != mark.documentOrdinal) {
    // A history the mark does not belong to cannot say what a restore would lose.
    lost.exact = false;
    return lost;
  }
  lost.exact = !mark.missing;
  for (const HostEdit& edit : document->hostEdits) {
    // With a mark at 12, an edit numbered 12 was there before the mark and only 13 onwards would
    // be lost.
    if (edit.sequence <= mark.changeSequence) continue;
    lost.count += 1;
    // One entry may stand for several changes seen in a single stamp read, so the count is no
    // longer exact.
    lost.exact = false;
    lost.labels.push_back(CutText(edit.text, 120));
  }
  // Edits are appended in sequence order, so reversing before the cut keeps the newest. With 25
  // edits the count stays 25 and 20 labels remain.
  std::reverse(lost.labels.begin(), lost.labels.end());
  if (lost.labels.size() > 20) {
    lost.truncated = true;
    lost.labels.resize(20);
  }
  return lost;
}

void UndoLedger::MarkActionsCompensated(const std::vector<std::string>& commandIds) {
  for (const std::string& id : commandIds) {
    const auto it = actions_.find(id);
    if (it != actions_.end()) it->second.compensated = true;
  }
}

void UndoLedger::MarkCompensated(const std::string& key, const std::vector<std::string>& commandIds,
                                 const StampTotals& totals) {
  MarkActionsCompensated(commandIds);
  BumpRevision(key, totals);
}

// Used when no totals could be given: revision and totals stay as they were, but the sequence
// advances so that RecordAction does not report a later stamp mismatch as a newly found edit.
void UndoLedger::MarkCompensatedWithoutTotals(const std::string& key, const std::vector<std::string>& commandIds) {
  MarkActionsCompensated(commandIds);
  LedgerDocument* document = FindDocumentMutable(key);
  if (!document) return;
  document->lastChangeSequence = ++changeSequence_;
}

}  // namespace Korvane::CadV2
