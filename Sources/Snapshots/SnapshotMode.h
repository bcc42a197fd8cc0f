#pragma once
// Whether a snapshot can be taken now: a pure decision over a few facts about the open
// project, and the sentence that tells the user why not. The write host decides with it
// before a modelling step and reports it in the hello answer.

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

struct SnapshotFacts {
  bool neverSaved = false;
  bool teamworkProject = false;
  bool educationOrDemo = false;  // the host runs under an education licence or in demo mode
  bool consentSaveBeforePlan = false;
  std::uint64_t rootPathLength = 0;  // the snapshot root in UTF-16 units
  bool projectOpen = false;
};

struct SnapshotModeDecision {
  std::string mode;  // "save_then_copy", "needs_save", "needs_path" or "unavailable"
  std::optional<std::string> reason;  // absent with "save_then_copy"
  std::optional<bool> consentSaveBeforePlan;  // always present
};

SnapshotModeDecision DecideSnapshotMode(const SnapshotFacts& facts);
std::string SnapshotReasonText(const SnapshotModeDecision& decision);

}  // namespace Korvane::CadV2
