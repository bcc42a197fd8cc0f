#pragma once
// The simulated host's record of the calls the add-on made, in order, so tests can check
// the order of start-up and shut-down. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

namespace HostSim {

class CallLog {
 public:
  void Add(std::string entry);
  std::vector<std::string> Entries() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace HostSim
