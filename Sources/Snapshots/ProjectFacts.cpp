/*
 * Reads the host's project record into plain values the snapshot code can keep. Both readers clear
 * a record, let the host fill it, copy out what they need and release it on success and failure
 * alike.
 */
#include "Snapshots/ProjectFacts.h"

#include "Platform/Host/ProjectCalls.h"
#include "Shell/HostEdition.h"
#include "Snapshots/SaveBeforePlanConsent.h"

namespace Korvane::CadV2 {

void ClearProjectInfo(API_ProjectInfo& info) { info = API_ProjectInfo{}; }

void ReleaseProjectInfo(API_ProjectInfo& info) { info = API_ProjectInfo{}; }

ProjectFacts ReadProjectFacts() {
  ProjectFacts facts;
  facts.saveBeforePlan = ReadSaveBeforePlanConsent();
  const HostEdition edition = ReadHostEdition();
  facts.education = edition.education;
  facts.demo = edition.demo;
  API_ProjectInfo info;
  ClearProjectInfo(info);
  if (HostCallGetProjectInfo(info) != 0) {
    ReleaseProjectInfo(info);
    return facts;
  }
  // From here the host read has succeeded; before it, the defaults stand: not open, untitled, no
  // path.
  facts.open = true;
  facts.untitled = info.untitled;
  facts.teamwork = info.teamwork;
  if (!info.untitled && !info.projectPath.IsEmpty()) facts.path = info.projectPath.ToUtf8();
  ReleaseProjectInfo(info);
  return facts;
}

std::optional<std::uint64_t> ReadProjectStamp() {
  API_ProjectInfo info;
  ClearProjectInfo(info);
  std::optional<std::uint64_t> stamp;
  // An empty result keeps a failed read distinct from a stamp of 0.
  if (HostCallGetProjectInfo(info) == 0) stamp = info.modiStamp;
  ReleaseProjectInfo(info);
  return stamp;
}

}  // namespace Korvane::CadV2
