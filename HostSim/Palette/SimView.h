#pragma once
// The simulated host's view domain: the active database and the working units, set by
// tests and by hostsim; each call can be made to fail with a chosen code.

#include "Platform/Host/ViewCalls.h"

#include <optional>

namespace HostSim {

struct SimViewState {
  API_DatabaseInfo database{1, GS::UniString("Floor Plan")};
  API_WorkingUnitPrefs units{};
  std::optional<GSErrCode> databaseFails;
  std::optional<GSErrCode> unitsFail;
};

const HostViewCalls* ViewDomain();
SimViewState& ViewState();
void ResetViewState();

}  // namespace HostSim
