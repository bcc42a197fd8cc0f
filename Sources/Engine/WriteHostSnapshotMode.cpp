// The facts the snapshot mode is decided from, and the mode the hello reports.

#include <filesystem>
#include <system_error>

#include "Engine/WriteHost.h"
#include "Foundation/Utf16.h"
#include "Snapshots/ProjectFacts.h"

namespace Korvane::CadV2::AcHost {

SnapshotFacts WriteHost::ReadSnapshotFacts() {
  const ProjectFacts project = ReadProjectFacts();
  SnapshotFacts facts;
  facts.neverSaved = project.untitled;
  facts.teamworkProject = project.teamwork;
  facts.educationOrDemo = project.education || project.demo;
  facts.consentSaveBeforePlan = project.saveBeforePlan;
  facts.projectOpen = project.open;
  const std::string root = snapshotStore.RootFolder();
  facts.rootPathLength = Utf16Length(root);
  // The root folder is made on the way, so that the first take finds it; a failure shows later.
  if (!root.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(root), ignored);
  }
  return facts;
}

HelloSnapshotState WriteHost::SnapshotMode() {
  const SnapshotModeDecision decision = DecideSnapshotMode(ReadSnapshotFacts());
  HelloSnapshotState state;
  state.mode = decision.mode;
  state.reason = decision.reason;
  state.consent = decision.consentSaveBeforePlan;
  return state;
}

}  // namespace Korvane::CadV2::AcHost
