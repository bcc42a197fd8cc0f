/*
 * Fills in per-user folder variables the process lacks and returns what it set; a folder with no
 * known path leaves its variable as it was.
 */
#include "HostSim/Core/HostEnvironment.h"

#include "Platform/OS/Environment.h"
#include "Platform/OS/KnownFolders.h"

namespace HostSim {

std::vector<std::string> PrepareHostEnvironment() {
  using Platform::OS::KnownFolder;
  std::vector<std::string> set;
  for (KnownFolder folder : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData, KnownFolder::Profile}) {
    const char* name = Platform::OS::KnownFolderVariable(folder);
    const char* current = Platform::OS::GetEnv(name);
    // An empty value counts as missing, so it can be replaced too.
    if (current != nullptr && *current != '\0') {
      continue;
    }
    if (auto path = Platform::OS::KnownFolderPath(folder)) {
      Platform::OS::SetEnv(name, path->c_str());
      set.push_back(std::string(name) + "=" + *path);
    }
  }
  return set;
}

}  // namespace HostSim
