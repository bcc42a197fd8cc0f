#pragma once
// The 3D window's size and zoom as the capture reads, notes and sets them back. Main thread.

#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <string>

namespace Korvane {

// "scale a x b, disp c, d", each "%.6g".
std::string WindowZoomText(const API_3DWindowInfo& settings);

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  GSErrCode hostCode = 0;
};
// The 3D window's pixel size; 0 x 0 with the host code when the read fails.
WindowSize Read3DWindowSize();

// Writes the saved zoom back when the window's zoom moved since, noting it. False when the
// zoom could not be read or written back.
[[nodiscard]] bool SetBackWindowZoom(const API_3DWindowInfo& saved, const std::string& label, std::string& notes);

}  // namespace Korvane
