#pragma once
// What the snapshot and restore code knows of the open project, read from the host's
// project information. Main thread only: every read is a host call.

#include <cstdint>
#include <optional>
#include <string>

struct API_ProjectInfo;

namespace Korvane::CadV2 {

struct ProjectFacts {
  bool open = false;
  bool untitled = true;
  bool teamwork = false;
  std::string path;  // UTF-8; only for an open, titled project
  bool education = false;  // the host's edition flags, whatever the project's state
  bool demo = false;
  bool saveBeforePlan = false;
};

// The consent and the edition flags are read first, whatever the project's state; a failed
// project read gives the fresh project values (no project open).
ProjectFacts ReadProjectFacts();
// The project's modification stamp; nothing when the host read fails.
[[nodiscard]] std::optional<std::uint64_t> ReadProjectStamp();

// The host's record before and after a read. In this host the record is a plain value that
// owns its texts, so releasing only puts it back to its fresh state.
void ClearProjectInfo(API_ProjectInfo& info);
void ReleaseProjectInfo(API_ProjectInfo& info);

}  // namespace Korvane::CadV2
