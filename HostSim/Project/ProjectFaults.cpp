/*
 * Keeps armed faults until the simulated calls ask for them. Each Take method looks up its rule,
 * uses it once and removes it when spent, so asking changes the state and a call should ask once.
 */
#include "HostSim/Project/ProjectFaults.h"

namespace HostSim {
namespace {
// Counts one use of a rule; false when it is spent.
bool Spend(int& times) {
  // A negative count, such as kAlways, is never lowered and so fires until Clear.
  if (times == 0) return false;
  if (times > 0) --times;
  return true;
}
}  // namespace

void ProjectFaults::ThrowOn(const std::string& call, int times) { throws_[call] = times; }

void ProjectFaults::FailHeaderOf(const API_Guid& guid, GSErrCode code, int times) {
  headers_[guid] = Count{code, times};
}

void ProjectFaults::VanishAfterList(const API_Guid& guid) { vanishing_.insert(guid); }

void ProjectFaults::Clear() {
  throws_.clear();
  headers_.clear();
  vanishing_.clear();
}

bool ProjectFaults::TakeThrow(std::string_view call) {
  auto it = throws_.find(call);
  if (it == throws_.end()) return false;
  const bool fires = Spend(it->second);
  if (it->second == 0) throws_.erase(it);
  return fires;
}

std::optional<GSErrCode> ProjectFaults::TakeHeaderFailure(const API_Guid& guid) {
  auto it = headers_.find(guid);
  if (it == headers_.end()) return std::nullopt;
  // Copied out first, since the erase below destroys the record that holds it.
  const GSErrCode code = it->second.code;
  const bool fires = Spend(it->second.times);
  if (it->second.times == 0) headers_.erase(it);
  return fires ? std::optional<GSErrCode>(code) : std::nullopt;
}

std::vector<API_Guid> ProjectFaults::TakeVanishing(const std::vector<API_Guid>& listed) {
  std::vector<API_Guid> gone;
  for (const API_Guid& guid : listed) {
    // Erasing tells whether the GUID was armed and disarms it in the same step.
    if (vanishing_.erase(guid) != 0) gone.push_back(guid);
  }
  return gone;
}

}  // namespace HostSim
