/*
 * Looks a folder up in the environment, first under the folder's own variable. The two
 * application-data folders then try their XDG variable and last a fixed subfolder of HOME, while
 * the profile goes straight to HOME. An unset and an empty variable both count as missing, and
 * whether the folder exists is not checked.
 */
#include "Platform/OS/KnownFolders.h"

#include "Platform/OS/Environment.h"

namespace Platform::OS {
namespace {
std::optional<std::string> NonEmpty(const char* name) {
  const char* value = GetEnv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

// XDG says a relative base folder is invalid and must be ignored.
std::optional<std::string> XdgFolder(const char* variable, const char* underHome) {
  // NonEmpty has ruled out an empty value, so front() is valid.
  if (auto value = NonEmpty(variable); value && value->front() == '/') {
    return value;
  }
  if (auto home = NonEmpty("HOME")) {
    return *home + "/" + underHome;
  }
  return std::nullopt;
}
}  // namespace

const char* KnownFolderVariable(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData: return "APPDATA";
    case KnownFolder::LocalAppData: return "LOCALAPPDATA";
    case KnownFolder::Profile: return "USERPROFILE";
  }
  return "";
}

std::optional<std::string> KnownFolderPath(KnownFolder folder) {
  if (auto value = NonEmpty(KnownFolderVariable(folder))) {
    return value;
  }
  switch (folder) {
    case KnownFolder::RoamingAppData: return XdgFolder("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData: return XdgFolder("XDG_DATA_HOME", ".local/share");
    case KnownFolder::Profile: return NonEmpty("HOME");
  }
  return std::nullopt;
}

}  // namespace Platform::OS
