#include "Snapshots/SnapshotMode.h"

namespace Korvane::CadV2 {
namespace {

constexpr std::uint64_t kMaxRootPathLength = 200;

SnapshotModeDecision Decision(const SnapshotFacts& facts, std::string mode, std::optional<std::string> reason) {
  return SnapshotModeDecision{std::move(mode), std::move(reason), facts.consentSaveBeforePlan};
}

}  // namespace

SnapshotModeDecision DecideSnapshotMode(const SnapshotFacts& facts) {
  if (!facts.projectOpen) return Decision(facts, "unavailable", "no_capability");
  // Saving in place is the snapshot's one change to the user's file, and under such a licence
  // a save changes what that file is.
  if (facts.educationOrDemo) return Decision(facts, "unavailable", "education_licence");
  if (facts.teamworkProject) return Decision(facts, "unavailable", "teamwork");
  if (facts.neverSaved) return Decision(facts, "needs_path", "never_saved");
  if (facts.rootPathLength > kMaxRootPathLength) return Decision(facts, "unavailable", "path_too_long");
  // Without consent a save is needed whether or not the model has unsaved changes.
  if (facts.consentSaveBeforePlan) return Decision(facts, "save_then_copy", std::nullopt);
  return Decision(facts, "needs_save", "modified_no_consent");
}

std::string SnapshotReasonText(const SnapshotModeDecision& decision) {
  if (decision.mode == "needs_save") {
    return "\"Zandrel may save my model before a plan\" is off: save the project in ARCHICAD first, or continue "
           "with undo only";
  }
  if (decision.mode == "needs_path") {
    return "the project has never been saved: save it in ARCHICAD first (File > Save), or continue with undo only";
  }
  if (decision.reason == "education_licence") {
    return "snapshots are not taken under an education licence or in demo mode: undo only";
  }
  if (decision.reason == "teamwork") return "snapshots of Teamwork projects are not taken: undo only";
  if (decision.reason == "path_too_long") {
    return "the snapshot folder's path is longer than 200 characters: no snapshot (undo only)";
  }
  return "no project is open";
}

}  // namespace Korvane::CadV2
