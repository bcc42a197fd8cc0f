#pragma once
// One run of an add-on in the simulated host, in the host's order: CheckEnvironment,
// RegisterInterface, Initialize; at the end FreeData, after which the host forgets what
// the add-on registered. The entry points come from a loaded module or, for in-process
// tests, straight from the linked add-on code. Main thread.

#include "HostSim/Core/SimHost.h"

#include "Platform/Host/AddOnInterface.h"

#include <cstdint>
#include <optional>
#include <string>

namespace HostSim {

struct AddOnRun {
  std::int32_t addOnType = 0;
  std::string name;
  std::string description;
  std::optional<GSErrCode> registerResult;    // set when RegisterInterface was called
  std::optional<GSErrCode> initializeResult;  // set when Initialize was called
  std::optional<GSErrCode> freeDataResult;    // set when FreeData was called
};

class AddOnSession {
 public:
  AddOnSession(SimHost& host, const AddOnEntryTable& entries);
  ~AddOnSession();  // Stop() when still running

  // True when the add-on runs (every entry point answered success).
  bool Start();
  // FreeData when Initialize was called, then the host drops the add-on's registrations
  // and pending event-loop work. Safe to call twice.
  void Stop();

  const AddOnRun& Run() const { return run_; }
  bool Running() const { return running_; }

 private:
  SimHost& host_;
  AddOnEntryTable entries_;
  AddOnRun run_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace HostSim
