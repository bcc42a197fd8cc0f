#pragma once
// The host process's environment as the host's platform provides it: APPDATA,
// LOCALAPPDATA and USERPROFILE always name the user's folders. Where one is unset it is
// filled from the known folders' fallbacks (the XDG base folders under HOME).

#include <string>
#include <vector>

namespace HostSim {

// Sets each missing variable that has a fallback; answers the "NAME=value" it set.
std::vector<std::string> PrepareHostEnvironment();

}  // namespace HostSim
