#pragma once
// The user's known folders, as UTF-8 paths.
//
// On the host's own platform these are the roaming and local application-data folders
// and the profile folder. Here they come from the environment: APPDATA, LOCALAPPDATA and
// USERPROFILE, and where one of those is unset or empty, the XDG base folders
// (XDG_CONFIG_HOME, XDG_DATA_HOME, else ~/.config and ~/.local/share under HOME).

#include <optional>
#include <string>

namespace Platform::OS {

enum class KnownFolder { RoamingAppData, LocalAppData, Profile };

// The folder, or nothing when neither the variable nor its fallback names one.
std::optional<std::string> KnownFolderPath(KnownFolder folder);

// The variable that names a known folder on the host's platform ("APPDATA", ...).
const char* KnownFolderVariable(KnownFolder folder);

}  // namespace Platform::OS
