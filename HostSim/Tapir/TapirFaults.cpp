/*
 * Keeps the fault rules by command name and answers lookups of them. A command without a rule gets
 * a neutral answer: 0 ms, no failure, no further elements or an empty function.
 */
#include "HostSim/Tapir/TapirFaults.h"

namespace HostSim {

void TapirFaults::FailItem(const std::string& command, int item, int code, const std::string& message) {
  itemFailures_[{command, item}] = {code, message};
}

void TapirFaults::Clear() {
  // Only the rules go; the clock keeps its time.
  durations_.clear();
  itemFailures_.clear();
  withoutChange_.clear();
  alsoChange_.clear();
  duringNext_.clear();
}

double TapirFaults::DurationOf(const std::string& command) const {
  auto it = durations_.find(command);
  if (it != durations_.end()) return it->second;
  // The command's own rule wins and is not added to this one: 5 and 2 give 5.
  it = durations_.find("*");
  return it != durations_.end() ? it->second : 0.0;
}

std::optional<std::pair<int, std::string>> TapirFaults::ItemFailure(const std::string& command, int item) const {
  auto it = itemFailures_.find({command, item});
  if (it == itemFailures_.end()) return std::nullopt;
  return it->second;
}

std::vector<API_Guid> TapirFaults::AlsoChanged(const std::string& command) const {
  auto it = alsoChange_.find(command);
  return it == alsoChange_.end() ? std::vector<API_Guid>{} : it->second;
}

std::function<void(SimProject&)> TapirFaults::TakeEdit(const std::string& command) {
  auto it = duringNext_.find(command);
  if (it == duringNext_.end()) return {};
  std::function<void(SimProject&)> edit = std::move(it->second);
  // Erased so that a later run does not repeat the edit.
  duringNext_.erase(it);
  return edit;
}

}  // namespace HostSim
