#pragma once
// The command line of hostsim.

#include "Platform/Host/ShellCalls.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace HostSim {

struct HostSimOptions {
  std::string modulePath;
  std::string resourcePath;  // empty: beside the module
  int cycles = 1;            // load, run and unload the add-on this many times in one process
  int runMs = 300;           // event-loop time after start-up, per cycle
  std::vector<std::pair<GSResID, std::int32_t>> menuChoices;  // chosen after start-up, in order
  bool sampleIn3D = false;   // page mode: the sample house with its 3D window in front
  std::size_t generate = 0;  // elements of a generated project to open; 0: the mode's usual project
  bool help = false;
};

// False, with the reason in `error`, for a command line it cannot read.
bool ParseHostSimOptions(int argc, char** argv, HostSimOptions& options, std::string& error);
const char* HostSimUsage();

}  // namespace HostSim
