// hostsim: the simulated host program.

#include "HostSim/Main/HostSimApp.h"
#include "HostSim/Main/HostSimOptions.h"

#include <iostream>

int main(int argc, char** argv) {
  HostSim::HostSimOptions options;
  std::string error;
  if (!HostSim::ParseHostSimOptions(argc, argv, options, error)) {
    std::cerr << "hostsim: " << error << "\n" << HostSim::HostSimUsage();
    return 2;
  }
  if (options.help) {
    std::cout << HostSim::HostSimUsage();
    return 0;
  }
  return HostSim::HostSimApp(std::move(options), std::cout, std::cerr).Run();
}
