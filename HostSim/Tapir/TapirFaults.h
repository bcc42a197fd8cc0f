#pragma once
// Faults of the simulated Tapir for tests: a command that takes simulated time on an
// injectable clock, an item that fails, a command that lies (reports success without the
// change, or changes an element it does not report), and a user edit made while a
// command runs. Rules are kept until cleared unless they say "next". Main thread.

#include "HostSim/Project/SimProject.h"
#include "Platform/Host/ElementCalls.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace HostSim {

// Simulated milliseconds; only the faults move it.
class SimClock {
 public:
  double NowMs() const { return nowMs_; }
  void Advance(double ms) { nowMs_ += ms; }

 private:
  double nowMs_ = 0.0;
};

class TapirFaults {
 public:
  // Each run of the command ("*": every command) moves the clock on by ms.
  void TakeTime(const std::string& command, double ms) { durations_[command] = ms; }
  // Item `item` (from 0) of the command answers the error and is not applied.
  void FailItem(const std::string& command, int item, int code, const std::string& message);
  // The command answers as if it worked but changes nothing.
  void ReportWithoutChange(const std::string& command) { withoutChange_[command] = true; }
  // The command also gives this element a fresh stamp, without reporting it.
  void AlsoChange(const std::string& command, const API_Guid& guid) { alsoChange_[command].push_back(guid); }
  // The next run of the command first lets the user edit the project.
  void DuringNext(const std::string& command, std::function<void(SimProject&)> edit) {
    duringNext_[command] = std::move(edit);
  }
  void Clear();

  SimClock& Clock() { return clock_; }

  // For the simulated Tapir.
  double DurationOf(const std::string& command) const;
  std::optional<std::pair<int, std::string>> ItemFailure(const std::string& command, int item) const;
  bool WithoutChange(const std::string& command) const { return withoutChange_.count(command) != 0; }
  std::vector<API_Guid> AlsoChanged(const std::string& command) const;
  std::function<void(SimProject&)> TakeEdit(const std::string& command);

 private:
  SimClock clock_;
  std::map<std::string, double> durations_;
  std::map<std::pair<std::string, int>, std::pair<int, std::string>> itemFailures_;
  std::map<std::string, bool> withoutChange_;
  std::map<std::string, std::vector<API_Guid>> alsoChange_;
  std::map<std::string, std::function<void(SimProject&)>> duringNext_;
};

}  // namespace HostSim
