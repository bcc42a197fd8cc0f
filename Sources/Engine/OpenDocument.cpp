/*
 * Turns the identity and the ledger into one answer: key and revision lookups pass through
 * DocumentKeyOf, which starts a missing ledger record before a revision is read, while the plain
 * id needs no ledger.
 */
#include "Engine/OpenDocument.h"

namespace Korvane::CadV2 {

std::string DocumentKeyOf(DocumentIdentity& identity, UndoLedger& ledger) {
  identity.Get(true);
  std::string key = identity.Key();
  if (!key.empty() && !ledger.HasDocument(key)) ledger.EnsureDocument(key, identity.Id());
  return key;
}

std::optional<Document> CurrentDocumentOf(DocumentIdentity& identity, UndoLedger& ledger) {
  const std::string key = DocumentKeyOf(identity, ledger);
  if (key.empty()) return std::nullopt;
  return Document{identity.Id(), ledger.RevisionOf(key).value_or("")};
}

std::string CurrentRevisionOf(DocumentIdentity& identity, UndoLedger& ledger) {
  const std::optional<Document> document = CurrentDocumentOf(identity, ledger);
  return document.has_value() ? document->revision : std::string();
}

std::string CurrentDocumentIdOf(DocumentIdentity& identity) { return identity.Get(true); }

bool RevisionChanged(std::string& lastReported, const std::string& revision) {
  // An empty revision leaves lastReported as it was, so the sequence r1, empty, r1 reports r1
  // once.
  if (revision.empty() || revision == lastReported) return false;
  lastReported = revision;
  return true;
}

}  // namespace Korvane::CadV2
