#pragma once
// One extracted view picture on its way to the backend: the picture, the optional selection
// mask and the metadata the extraction body carries. The record owns its bytes; it is
// moved into the upload.

#include <cstdint>
#include <string>
#include <vector>

#include "Shell/Version.h"

namespace Korvane {

struct ExtractionUpload {
  std::vector<std::uint8_t> imageBytes;
  std::string imageMime = "image/jpeg";
  bool hasMask = false;
  std::vector<std::uint8_t> maskBytes;
  std::string maskMime = "image/png";
  std::string viewName = "Unnamed View";
  std::string displayStyle = "CurrentView";
  bool useCurrentViewSettings = true;
  std::string pluginVersion = PluginVersionText();
};

}  // namespace Korvane
