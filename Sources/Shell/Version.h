#pragma once
// The constant texts that name the add-on's version and platform.

namespace Korvane {

const char* VersionText();         // the add-on's version
const char* PluginVersionText();   // carried by uploads and export results
const char* HostVersionText();     // the host's major version
const char* PlatformText();        // the platform word of the page's start address
const char* UserAgentText();       // the User-Agent of every HTTP request
const char* StartedBannerText();   // the start banner of the application log

}  // namespace Korvane
