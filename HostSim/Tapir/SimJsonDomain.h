#pragma once
// The JSON domain of the simulated host: its in-process JSON interface. A request is
// parsed, its command run, and the answer written as compact JSON. Add-on commands
// ("API.ExecuteAddOnCommand") reach the add-on registered under their namespace: the
// simulated Tapir under "TapirCommand", while it is loaded.

#include "HostSim/Tapir/SimTapir.h"
#include "Platform/Host/JsonCalls.h"

#include <string>
#include <string_view>

namespace HostSim {

class SimProject;

class SimJsonDomain {
 public:
  explicit SimJsonDomain(SimProject& project);

  const HostJsonCalls* Calls() const { return &calls_; }
  SimTapir& Tapir() { return tapir_; }

  // The whole JSON interface, without the table's bookkeeping: host code and reply text.
  GSErrCode Execute(std::string_view request, std::string& reply);

 private:
  SimTapir tapir_;
  HostJsonCalls calls_;
};

}  // namespace HostSim
