#pragma once
// One stretch of work with the add-on running in a simulated host, as `hostsim page` and
// `hostsim demo` need it: the host's resources and the module are loaded, the module gets
// the host's table and is started, `work` runs, and the add-on is stopped and unloaded.

#include "HostSim/Core/HostSimOptions.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace HostSim {

class SimHost;

// Answers the exit code: work's own, or 1 when the add-on could not be started (the reason
// goes to `err` behind `label`, for example "hostsim page").
int RunAddOn(const HostSimOptions& options, const std::string& label, std::ostream& err,
             const std::function<int(SimHost& host)>& work);

}  // namespace HostSim
