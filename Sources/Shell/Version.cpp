#include "Shell/Version.h"

namespace Korvane {

// The add-on file's version resource carries 1.3.5.0 to match.
const char* VersionText() { return "1.3.5"; }
const char* PluginVersionText() { return "1.3.5"; }
const char* HostVersionText() { return "30"; }
const char* PlatformText() { return "win"; }
const char* UserAgentText() { return "KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)"; }
const char* StartedBannerText() { return "KOR\\VANE: started, build KorvaneAI-Archicad/1.3.5 (AC30; Windows; x86_64)"; }

}  // namespace Korvane
