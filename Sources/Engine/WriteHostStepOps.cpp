// Operations that several actions share: the Tapir version probe and the note of a model
// that moved without the add-on.

#include <string>

#include "Engine/Executor.h"
#include "Engine/WriteHost.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {

std::string WriteHost::TapirVersion() {
  // A version once found stays; while none is found every use asks again.
  if (!tapirProbed || tapirVersion.empty()) {
    tapirProbed = true;
    const JsonApiAnswer answer = CallJsonApi(TapirCommandText("GetAddOnVersion", "{}"));
    tapirVersion = answer.hostError == 0 ? ReadAddOnAnswer(answer.reply) : std::string();
    HostLog("v2 Tapir GetAddOnVersion: err=" + std::to_string(answer.hostError) +
            " version=" + (tapirVersion.empty() ? std::string("(none)") : tapirVersion) + " in " +
            std::to_string(static_cast<long long>(answer.ms)) + " ms; tapir=" +
            (tapirVersion == "1.8.0" ? "true" : "false"));
  }
  return tapirVersion;
}

void WriteHost::NoteOutsideEdit(const std::string& documentKey, const ModelSnapshot& model) {
  const StampTotals summary = SummarizeStamps(model.stamps);
  const LedgerSession* session = undoLedger.SessionIdOf(documentKey);
  if (session && session->hasTotals && !(session->totals == summary)) undoLedger.BumpRevision(documentKey, summary);
}

void WriteHost::NoteEditDuringReadOnlyRun(const std::string& documentKey, const ModelRead& read,
                                          const ModelSnapshot& after) {
  NoteOutsideEdit(documentKey, after);
  if (read.skipped) ResetModelState();
}

}  // namespace Korvane::CadV2::AcHost
