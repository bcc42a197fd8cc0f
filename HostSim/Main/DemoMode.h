#pragma once
// `hostsim demo`: the add-on runs in the simulated host with the sample house open, its
// palette shows the demo web application in a real headless Chromium (a node driver
// plays the browser item over the line protocol of `hostsim page`), and the page runs a
// fixed sequence of signed commands whose receipts, pictures and model land in an output
// folder. Where Chromium cannot start, the driver plays the page without a browser.

#include <iosfwd>

namespace HostSim {

// argv[0] is "demo". Answers the process exit code: 0 when every step ended as it should.
int RunDemoMode(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace HostSim
