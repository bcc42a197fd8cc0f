/*
 * Keeps a queue of planned errors for each call name and hands them out as calls come in, with one
 * mutex guarding every access.
 */
#include "HostSim/Core/FaultPlan.h"

namespace HostSim {

void FaultPlan::Fail(const std::string& call, GSErrCode code, int times, int skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With times 2 and skip 1, one call passes, the next two answer the code, and then the rule is
  // gone.
  rules_[call].push_back(Rule{code, times, skip < 0 ? 0 : skip});
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

void FaultPlan::Clear(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.erase(call);
}

std::optional<GSErrCode> FaultPlan::Take(std::string_view call) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rules_.find(call);
  if (it == rules_.end()) {
    return std::nullopt;
  }
  // The first rule still waiting or still firing decides; the others wait their turn.
  auto& rules = it->second;
  for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
    if (rule->skip > 0) {
      --rule->skip;
      return std::nullopt;
    }
    if (rule->times == 0) {
      continue;
    }
    // Copied first because the erase below invalidates the iterator.
    const GSErrCode code = rule->code;
    if (rule->times > 0 && --rule->times == 0) {
      rules.erase(rule);
    }
    return code;
  }
  return std::nullopt;
}

}  // namespace HostSim
