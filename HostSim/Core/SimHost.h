#pragma once
// The simulated host: its function table, event loop, fault plan and call log, and the
// simulation of each domain of the table. One host is current at a time (the one most
// recently made); the table's functions act on it.
//
// Each domain's simulation owns its struct of function pointers and this host points the
// table at it: shell here; the project, element, JSON and palette domains are added beside
// it as they are simulated.

#include "HostSim/Core/CallLog.h"
#include "HostSim/Core/EventLoop.h"
#include "HostSim/Core/FaultPlan.h"
#include "HostSim/Core/SimShell.h"
#include "HostSim/Project/SimProjectDomain.h"
#include "HostSim/Tapir/SimJsonDomain.h"

#include "Platform/Host/HostTable.h"

#include <atomic>
#include <string>

namespace HostSim {

class SimHost {
 public:
  SimHost();
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  static SimHost* Current();

  const HostFunctionTable* Table() const { return &table_; }
  EventLoop& Loop() { return loop_; }
  FaultPlan& Faults() { return faults_; }
  CallLog& Log() { return log_; }
  SimShell& Shell() { return shell_; }
  SimProjectDomain& ProjectDomain() { return project_; }
  SimProject& Project() { return project_.Project(); }
  SimJsonDomain& Json() { return json_; }
  SimTapir& Tapir() { return json_.Tapir(); }

  // Reads the add-on file's resources; false (with the reason) when they cannot be read.
  bool LoadResources(const std::string& path, std::string* error = nullptr);

  // Host calls that must come from the main thread but did not.
  void NoteOffMainThreadCall(const char* call);
  std::size_t OffMainThreadCalls() const { return offMainThreadCalls_.load(); }

  // The add-on is being unloaded: drop its pending event-loop work and every pointer into it.
  void ForgetAddOn();

 private:
  EventLoop loop_;
  FaultPlan faults_;
  CallLog log_;
  SimShell shell_;
  SimProjectDomain project_;
  SimJsonDomain json_;
  HostFunctionTable table_;
  std::atomic<std::size_t> offMainThreadCalls_{0};
  SimHost* previous_ = nullptr;
};

}  // namespace HostSim
