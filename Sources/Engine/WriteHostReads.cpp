// The write host's three model reads (full, gated by the project stamp, after an action)
// and what they feed: the undo ledger's totals, the revision cache and the stamp gate.

#include <string>

#include "Engine/WriteHost.h"
#include "Foundation/MonotonicClock.h"
#include "Shell/HostLog.h"
#include "Snapshots/ProjectFacts.h"

namespace Korvane::CadV2::AcHost {

// Reads the whole model and, on success with a document key, feeds the undo ledger, the revision
// cache and the stamp gate in that order.
ModelRead WriteHost::ReadModelFull(const std::string& cause, GateAfterRead gate) {
  ModelRead read;
  // Taken before the model read, so the stamp kept with the model is never newer than what was
  // read.
  read.projectStamp = ReadProjectStamp();
  const std::int64_t t0 = MonotonicTicks();
  read.ok = read.model.Read(read.hostError);
  const std::int64_t t1 = MonotonicTicks();
  // Ticks divided by 10000 give whole milliseconds, rounded down: 258000 ticks become 25.
  read.readMs = (t1 - t0) / 10000;
  // A failed read also drops the cached model, so no later skip can rest on it.
  if (!read.ok) {
    ResetModelState();
    return read;
  }
  const std::string key = DocumentKey();
  // Without a document key the read still counts as ok, but nothing is recorded from it.
  if (key.empty()) return read;
  read.hostEditNoted = undoLedger.NoteHostEditByStamps(key, SummarizeStamps(read.model.stamps), cause);
  revisionCache.Store(key, read.readMs, t1 / 10000);
  AfterFullRead(key, read.projectStamp, read.model, gate);
  if (read.hostEditNoted) NoteRevision("user");
  return read;
}

ModelRead WriteHost::ReadModelGated(const std::string& cause) {
  const std::optional<std::uint64_t> stamp = ReadProjectStamp();
  const std::string key = DocumentKey();
  // Keep makes the full read refresh cachedModel, which the skip path below hands out.
  if (!stampGate.MaySkip(key, stamp)) return ReadModelFull(cause, GateAfterRead::Keep);
  stampGate.skipCount += 1;
  ModelRead read;
  read.ok = true;
  read.model = cachedModel;
  read.skipped = true;
  read.projectStamp = stamp;
  return read;
}

bool WriteHost::ReadAfter(const ModelSnapshot& before, ModelSnapshot& after, GSErrCode& hostError, int& attempts) {
  const std::optional<std::uint64_t> stamp = ReadProjectStamp();
  const std::string key = DocumentKey();
  if (stampGate.MaySkip(key, stamp)) {
    stampGate.skipCount += 1;
    after = before;
    hostError = 0;
    // Zero attempts tells the caller that the model was not read and that after is just a copy of
    // before.
    attempts = 0;
    return true;
  }
  const bool ok = TryTwice([&] { return after.Read(hostError); }, attempts);
  if (!ok) {
    ResetModelState();
    return false;
  }
  if (!key.empty()) AfterFullRead(key, stamp, after);
  return true;
}

// After a failed read, changed stays false, so test ok before trusting it.
UnchangedCheck WriteHost::ReadAfterUnchangedRun(const ModelSnapshot& before, const ModelRead& read,
                                                            CommandTiming& timing) {
  const double afterStart = MonotonicMs();
  UnchangedCheck check;
  check.ok = ReadAfter(before, check.after, check.hostError, check.attempts);
  timing.after = static_cast<std::int64_t>(MonotonicMs() - afterStart);
  timing.extraReads = check.attempts;
  timing.note = stampGate.StatusText(read.projectStamp, read.skipped);
  // Both reads key by canonical GUID text, so equal stamps are exactly an empty diff.
  check.changed = check.ok && !before.SameStamps(check.after);
  return check;
}

void WriteHost::AfterFullRead(const std::string& key, const std::optional<std::uint64_t>& stamp,
                              const ModelSnapshot& model, GateAfterRead gate) {
  if (!stampGate.on) return;
  // An empty or different document key gives false, so a first read or a switch of document is not
  // taken as an unchanged model.
  const bool same = !stampGate.documentKey.empty() && stampGate.documentKey == key && cachedModel.SameStamps(model);
  // A true result means the stamp missed a change, and falls through to the log and the release of
  // the cached copy.
  if (!stampGate.NoteFullRead(key, stamp, same)) {
    if (gate == GateAfterRead::Keep) cachedModel = model;  // a copy of every stamp, not worth it for a gate restart
    return;
  }
  HostLog("v2 stamp gate off: a full read found the model changed while the project stamp stayed " +
          std::to_string(stamp.value_or(0)) +
          " (Plexdon#37 Phase B); every command reads the whole model again, as 1.3.2");
  cachedModel = ModelSnapshot{};
}

HostedElements WriteHost::ReadHostedElementsTimed(CommandTiming& timing) {
  const double start = MonotonicMs();
  HostedElements hosted = ReadHostedElements();
  timing.parents = static_cast<std::int64_t>(MonotonicMs() - start);
  return hosted;
}

// Gate and cached model are cleared together because a skip answers with that model on the gate's
// word.
void WriteHost::ResetModelState() {
  stampGate.Reset();
  cachedModel = ModelSnapshot{};
}

}  // namespace Korvane::CadV2::AcHost
