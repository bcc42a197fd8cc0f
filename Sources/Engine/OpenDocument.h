#pragma once
// The open project as protocol 2.1 names it: the document identity combined with the undo
// ledger's session and revision for the identity's key. The write host owns both and
// answers its document questions through these. Main thread.

#include "Protocol/DocumentIdentity.h"
#include "Protocol/Message.h"
#include "Snapshots/UndoLedger.h"

#include <optional>
#include <string>

namespace Korvane::CadV2 {

// The key of the open project; makes an id on first use and starts the ledger's record of a
// key it has not seen. Never empty with the default id maker.
std::string DocumentKeyOf(DocumentIdentity& identity, UndoLedger& ledger);

// {id, revision}, the revision empty when the ledger gives none; none when there is no key.
[[nodiscard]] std::optional<Document> CurrentDocumentOf(DocumentIdentity& identity, UndoLedger& ledger);

// The revision text of the open project, empty when none.
std::string CurrentRevisionOf(DocumentIdentity& identity, UndoLedger& ledger);

// A copy of the id, made on first use.
std::string CurrentDocumentIdOf(DocumentIdentity& identity);

// True, with lastReported updated, when revision is not empty and differs from lastReported:
// the caller then emits the developer trace's "revision" event.
bool RevisionChanged(std::string& lastReported, const std::string& revision);

}  // namespace Korvane::CadV2
