#pragma once
// The host's resource-string reader: item `index` (from 1) of string list `listId` in the
// resources of the add-on file that `module` names (from HostCallGetResourceModule).

#include "Platform/GS/UniString.h"
#include "Platform/Host/ShellCalls.h"

#include <cstdint>

// True when the item exists; `out` is then the item, otherwise it is left unchanged.
bool RSGetIndString(GS::UniString* out, GSResID listId, std::int32_t index, GSResModule module);
