#pragma once
// The once-per-process start banner: KORVANE_ARCHICAD_STARTED_PID holds the process id
// once the banner was logged, so loading the add-on again in the same host process (and
// only there) finds it set.

namespace Korvane {

inline constexpr const char* kStartedPidVariable = "KORVANE_ARCHICAD_STARTED_PID";

// True the first time it is called in a host process; sets the variable then.
bool MarkStartedOnce();

}  // namespace Korvane
