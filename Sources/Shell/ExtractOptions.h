#pragma once
// The settings' extraction block; a value type, copied into every extraction.

#include "Platform/GS/UniString.h"

#include <cstdint>
#include <string>

namespace Korvane {

struct ExtractOptions {
  std::int32_t highResLongEdge = 2048;  // long-edge target in pixels
  bool debugDump = false;               // keep a copy of each capture in the logs folder
  bool switchTo3DWindow = false;        // switch to the 3D window instead of refusing
  GS::UniString pictureFolder;          // empty: the host's temporary folder
  std::string displayStyle;             // empty: "CurrentView"
  bool includeMask = true;              // also build and upload the selection mask
  bool useCurrentViewSettings = true;
  bool maskSplitInstances = false;      // one mask colour per element, not per type
};

}  // namespace Korvane
