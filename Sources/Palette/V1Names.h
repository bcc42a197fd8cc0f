#pragma once
// Names protocol 1 gives the host's codes, and the opaque ids of selected elements.

#include "Platform/GS/Guid.h"

#include <cstdint>
#include <string>

namespace Korvane {

const char* LengthUnitName(std::int32_t code);
const char* AreaUnitName(std::int32_t code);
const char* VolumeUnitName(std::int32_t code);
const char* AngleUnitName(std::int32_t code);
const char* ViewKindName(std::int32_t databaseKind);

// "sel-" + 16 hex digits of a 64-bit FNV-1a hash of bridge id, ':' and the element GUID:
// stable while the palette lives, and never the GUID itself.
std::string SelectionItemIds(const GS::Guid& element, const std::string& bridgeInstanceId);

}  // namespace Korvane
