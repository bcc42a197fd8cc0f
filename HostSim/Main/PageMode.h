#pragma once
// `hostsim page`: the add-on runs in the simulated host with an untitled project open,
// and a program on standard input and output plays the page in its palette, one JSON
// object per line each way (the line protocol is in the README's development section).

#include <iosfwd>

namespace HostSim {

// argv[0] is "page"; the options are hostsim's own. Answers the process exit code.
int RunPageMode(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace HostSim
