// The answer to a page's cad.hello: the open document with a fresh revision, whether writes
// are enabled, whether Tapir is usable, and the snapshot state.

#include <string>

#include "Engine/WriteHost.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/WireTime.h"
#include "Protocol/OutgoingMessages.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {

// Gathers everything first and sends one envelope. The model read, when due, must come before
// CurrentDocument so that the announced revision includes edits made outside our commands. A
// failed read does not stop the answer; it only shows in the log note.
void WriteHost::AnswerHello(const Message& message, const Host& sender, std::int64_t arrival) {
  const std::string version = TapirVersion();
  const std::string key = DocumentKey();
  const LedgerSession* session = key.empty() ? nullptr : undoLedger.SessionIdOf(key);
  // The cache may serve only when the ledger has a session with totals for this document; with no
  // document key the session is null and this is false.
  const bool cacheAllowed = session != nullptr && session->hasTotals;

  const std::int64_t start = MonotonicTicks();
  // 10,000 ticks make one millisecond: 25,000,000 ticks are 2,500 ms.
  const std::int64_t nowMs = start / 10000;
  std::string note;
  if (revisionCache.ShouldRead(key, cacheAllowed, nowMs)) {
    // The read's effects are what count: an outside edit moves the revision. Whether it worked
    // is its own answer: an entry of an earlier read can carry this very millisecond.
    const ModelRead read = ReadModelFull("edit", GateAfterRead::Keep);
    const std::optional<RevisionCache::Entry> entry = revisionCache.Lookup(key);
    // nowMs was taken before the read, so an entry stored by this read is no older. With nowMs at
    // 2,500, an entry from 2,100 belongs to an earlier read and gives the failure note.
    if (read.ok && entry && entry->storedAtMs >= nowMs) {
      note = "revision read in " + std::to_string(entry->lastReadMs) + " ms";
    } else {
      note = "revision read failed after " + std::to_string((MonotonicTicks() - start) / 10000) + " ms (cached)";
    }
  } else {
    const std::optional<RevisionCache::Entry> entry = revisionCache.Lookup(key);
    // The age is in whole seconds: an entry stored 7,900 ms ago is logged as 7 s.
    note = entry ? "revision cached (last read " + std::to_string(entry->lastReadMs) + " ms, " +
                       std::to_string((nowMs - entry->storedAtMs) / 1000) + " s ago)"
                 : std::string("revision cached");
  }

  const std::optional<Document> document = CurrentDocument();
  const HelloSnapshotState snapshotState = SnapshotMode();
  // An exact match: 1.8.1 would be announced as not usable.
  const bool tapir = version == "1.8.0";
  bool writeEnabled = commandLedger.WritesEnabled();
  std::string idProblem;
  if (document && transport.pageDocumentId) idProblem = ReconcileDocumentIds(transport.pageDocumentId(), document->id);
  // Writes are withheld in this answer only; the command ledger's own setting stays as it is.
  if (!idProblem.empty()) writeEnabled = false;

  const std::optional<std::string> requestId =
      message.id.empty() ? std::nullopt : std::optional<std::string>(message.id);
  SendEnvelope(WriteHelloResult(requestId, sender, document, writeEnabled, snapshotState, tapir, false, true), sender);

  const std::int64_t answeredMs = (NowTicks() - arrival) / 10000;
  // Negative when the issuer's clock runs ahead of the host's.
  const std::int64_t issuedMs = (arrival - message.issuedAt) / 10000;
  HostLog("v2 hello " + message.id + ": document " +
          (document ? document->id + " " + document->revision : std::string("(none)")) +
          ", writeEnabled=" + (writeEnabled ? "true" : "false") +
          (idProblem.empty() ? std::string() : " (not announced: " + idProblem + ")") +
          ", tapir=" + (tapir ? "true" : "false") + ", snapshotState " + snapshotState.mode +
          (snapshotState.reason ? "/" + *snapshotState.reason : std::string()) + ", " + note + "; arrived " +
          std::to_string(issuedMs) + " ms after issue, answered " + std::to_string(answeredMs) + " ms after arrival");
  NoteRevision("open");
}

}  // namespace Korvane::CadV2::AcHost
