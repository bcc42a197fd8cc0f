// hostsim: the simulated host program.

#include "HostSim/Main/DemoMode.h"
#include "HostSim/Main/HostSimApp.h"
#include "HostSim/Main/PageMode.h"
#include "HostSim/Core/HostSimOptions.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  // `hostsim page`: a program on standard input and output plays the palette's page.
  if (argc > 1 && std::string_view(argv[1]) == "page") {
    return HostSim::RunPageMode(argc - 1, argv + 1, std::cin, std::cout, std::cerr);
  }
  // `hostsim demo`: the sample house, the palette's page in Chromium and a run of signed steps.
  if (argc > 1 && std::string_view(argv[1]) == "demo") {
    return HostSim::RunDemoMode(argc - 1, argv + 1, std::cout, std::cerr);
  }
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
