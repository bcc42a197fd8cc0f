#pragma once
// The resources of an add-on file as the simulated host reads them: string lists and
// module id records and the file version, from the text resource file that is built beside
// the module.

#include "Platform/Host/ShellCalls.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HostSim {

struct SimResources {
  std::map<GSResID, std::vector<std::string>> stringLists;  // UTF-8 items, item 1 first
  std::map<GSResID, HostModuleId> moduleIds;
  std::string fileVersion;  // the file's version record, four dotted numbers ("1.3.5.0")

  // Item `index` (from 1) of a list, or nothing.
  std::optional<std::string> String(GSResID listId, std::int32_t index) const;
};

struct SimResourcesResult {
  bool ok = false;
  SimResources resources;
  std::string error;  // "line N: ..." when not ok
};

SimResourcesResult ParseSimResources(std::string_view text);
SimResourcesResult ReadSimResources(const std::string& path);

// The resource file of a module: the module's path with its extension replaced by ".rsrc".
std::string ResourcePathForModule(const std::string& modulePath);

}  // namespace HostSim
