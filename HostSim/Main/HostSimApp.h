#pragma once
// The hostsim program: plays the host for the add-on module. Each cycle loads the module,
// hands it the table, runs its entry points in the host's order, runs the event loop
// (choosing the requested menu items), reports what the add-on did, shuts it down and
// unloads it. Later stages of a cycle (a sample project, the web page) go between
// start-up and shut-down.

#include "HostSim/Core/HostSimOptions.h"

#include <iosfwd>

namespace HostSim {

class SimHost;

class HostSimApp {
 public:
  HostSimApp(HostSimOptions options, std::ostream& out, std::ostream& err);
  // The process exit code: 0 when every cycle started and stopped the add-on.
  int Run();

 private:
  bool RunCycle(int cycle);
  void ChooseMenuItems(SimHost& host);
  void ReportStartUp(SimHost& host);

  HostSimOptions options_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace HostSim
