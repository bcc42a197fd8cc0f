#pragma once
// The project and element domains of the simulated host's table, over one SimProject:
// project info and stories, the project file operations, the progress window, undoable
// commands, and the element reads, deletes, selection and attributes.
//
// Each call finds the current host, records itself in the call log, notes a call off the
// main thread, asks the host's FaultPlan under its table member's name and the domain's
// ProjectFaults, and only then acts.

#include "HostSim/Project/ProjectFaults.h"
#include "HostSim/Project/SimProject.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

#include <string>
#include <vector>

namespace HostSim {

struct SimProgressWindow {
  bool open = false;
  std::string title;
  std::string phase;
  std::int32_t maxValue = 0;
  std::int32_t value = 0;
  bool cancelRequested = false;   // the user pressed cancel; answered until the window closes
  std::vector<std::string> titles;  // every title opened, in order
};

class SimProjectDomain {
 public:
  SimProjectDomain();

  const HostProjectCalls* ProjectCalls() const { return &projectCalls_; }
  const HostElementCalls* ElementCalls() const { return &elementCalls_; }

  SimProject& Project() { return project_; }
  ProjectFaults& Faults() { return faults_; }
  SimProgressWindow& Progress() { return progress_; }

 private:
  friend struct SimProjectCallsImpl;

  SimProject project_;
  ProjectFaults faults_;
  SimProgressWindow progress_;
  HostProjectCalls projectCalls_;
  HostElementCalls elementCalls_;
};

}  // namespace HostSim
