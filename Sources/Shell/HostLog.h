#pragma once
// production-build.log, the log of the protocol engine and the palette, beside korvane.log.
// Any thread may write; each call opens, appends one redacted, escaped line with local time and
// process id, and closes the file under its own mutex, then copies the line into
// korvane.log at WARN behind "[production build] ". Nothing is reported to the caller.

#include <string>
#include <string_view>

namespace Korvane {

void HostLog(std::string_view text);

// APPDATA / KorvaneAI / Archicad / logs / production-build.log, or empty without APPDATA.
std::string HostLogFilePath();

// The current local time as "%Y-%m-%dT%H:%M:%S%z".
std::string LocalIsoTimestamp();

int ProcessId();

}  // namespace Korvane
