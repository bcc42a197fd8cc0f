#include "Shell/StartMarker.h"

#include "Shell/EnvGuard.h"
#include "Shell/HostLog.h"

#include "Platform/OS/Environment.h"

#include <string>

namespace Korvane {

bool MarkStartedOnce() {
  const std::string pid = std::to_string(ProcessId());
  const char* seen = GetEnvGuarded(kStartedPidVariable);
  if (seen != nullptr && pid == seen) {
    return false;
  }
  // A value inherited from another process differs and is overwritten.
  Platform::OS::SetEnv(kStartedPidVariable, pid.c_str());
  return true;
}

}  // namespace Korvane
