#pragma once
// Chosen error answers for the simulated host's calls.
//
// Every host call asks the plan under its own name (the table member's name, such as
// "installMenuHandler") before it does anything; when a rule matches, the call answers
// that code and has no effect. Thread-safe: calls may come from any thread.

#include "Platform/Host/HostTable.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HostSim {

class FaultPlan {
 public:
  static constexpr int kAlways = -1;

  // After `skip` calls that pass, the next `times` calls answer `code` (kAlways: every one).
  void Fail(const std::string& call, GSErrCode code, int times = 1, int skip = 0);
  void FailAlways(const std::string& call, GSErrCode code) { Fail(call, code, kAlways); }
  void Clear();
  void Clear(const std::string& call);

  // The code this call must answer, if a rule says so; counts the call either way.
  std::optional<GSErrCode> Take(std::string_view call);

 private:
  struct Rule {
    GSErrCode code;
    int times;
    int skip;
  };
  std::mutex mutex_;
  std::map<std::string, std::vector<Rule>, std::less<>> rules_;
};

}  // namespace HostSim
