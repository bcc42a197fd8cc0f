// The last test of every admitted command, when the queue reaches it: time has passed and
// the project may have changed since admission.

#include <string>

#include "Engine/CommandTiming.h"
#include "Engine/WriteHost.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/WireTime.h"

namespace Korvane::CadV2::AcHost {

// Runs the tests in a fixed order and stops at the first that fails, so a command that is both
// expired and for another project is reported as expired. The caller gets the reason and text to
// answer with; nothing is sent from here.
bool WriteHost::CheckBeforeRun(const Message& message, const Host& sender, std::string& reasonCode,
                               std::string& text, ModelRead& read) {
  const std::int64_t now = NowTicks();
  // A command whose expiresAt equals the host time still runs.
  if (message.expiresAt < now) {
    reasonCode = Reason::kExpired;
    text = "expired before the host could run it (expiresAt " + FormatRfc3339(message.expiresAt) + ", host time " +
           FormatRfc3339(now) + ")";
    return false;
  }

  // Read-only kinds may reuse the cached read; writes read in full and start the gate again.
  const std::string& kind = message.kind;
  if (kind == "query" || kind == "capture" || kind == "export_model") {
    read = ReadModelGated("edit");
  } else {
    // The fresh read is handed on in read as the handler's model before, while the shared model
    // state is reset, because the command is about to change the model.
    read = ReadModelFull("edit", GateAfterRead::StartsAgain);
    ResetModelState();
  }

  // Asked only after the read, since the read can move the revision when the project was edited
  // outside our commands.
  const std::optional<Document> current = CurrentDocument();
  if (!message.document || !current || message.document->id != current->id) {
    reasonCode = Reason::kStaleDocument;
    text = "the open project is not the command's document";
    return false;
  }
  if (message.document->revision != current->revision) {
    reasonCode = Reason::kStaleDocument;
    text = "the document changed since this action was prepared (revision " + message.document->revision +
           ", now " + current->revision + ")";
    return false;
  }
  const std::optional<Host> page = transport.currentHost ? transport.currentHost() : std::nullopt;
  if (!sender.Equals(page)) {
    reasonCode = Reason::kStaleDocument;
    text = "the bridge session changed";
    return false;
  }
  const std::string busy = BusyReason();
  if (!busy.empty()) {
    reasonCode = Reason::kBusy;
    text = "ARCHICAD is busy (" + busy + "); nothing ran";
    return false;
  }
  return true;
}

// Sends the rejection itself, so a handler that gets false just returns.
bool WriteHost::PassPreRunGate(const Message& message, const Host& sender, CommandTiming& timing, ModelRead& read) {
  std::string reasonCode;
  std::string text;
  const bool mayRun = CheckBeforeRun(message, sender, reasonCode, text, read);
  // Noted before the verdict is looked at, so a refused command has its figures too.
  timing.checks = MsSince(timing.start);
  timing.read = read.readMs;
  if (!mayRun) {
    FinishCommand(RejectionOf(message, sender, KindOrArchicad(message.kind), reasonCode, text));
  }
  return mayRun;
}

}  // namespace Korvane::CadV2::AcHost
