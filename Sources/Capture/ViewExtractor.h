#pragma once
// The picture the view extraction uploads: the current 3D window saved by the host as a
// JPEG in a temporary file, enlarged by a tiled capture when its long edge falls short of
// the target, with the capture canvas and the safe frame a fixed render aspect asks for.
// Also the host-facing picture operations the tiled capture and the selection mask share.
// Main thread; log lines begin with "ViewExtractor: ".

#include "Capture/SafeFrame.h"
#include "Capture/TempPicture.h"
#include "Shell/ExtractOptions.h"

#include "Platform/GS/UniString.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>

namespace Korvane {

inline constexpr GSErrCode kNot3DWindow = static_cast<GSErrCode>(0x8106006Bu);

struct ExtractedView {
  GSErrCode error = 0;
  GS::UniString picturePath;  // the temporary JPEG; the caller reads and deletes it
  // The 3D window's size in window units, times the tile count when the picture is a
  // stitched tiled capture; 0 x 0 when the window settings could not be read.
  std::int32_t canvasWidth = 0;
  std::int32_t canvasHeight = 0;
  bool safeFramePending = false;  // a crop to the render aspect is due
  SafeFrame safeFrame;            // on the canvas
  std::int32_t renderAspectWidth = 0;
  std::int32_t renderAspectHeight = 0;
};

// True when the host's current window is the 3D window (nothing is logged).
bool IsCurrent3DWindow();

namespace ViewExtractor {

// Reads highResLongEdge of the options. On an error no picture file is left behind.
ExtractedView Extract(const ExtractOptions& options);

// 0 when the 3D window is in front, kNot3DWindow for another window, else the host's error.
[[nodiscard]] GSErrCode Ensure3DWindow();
[[nodiscard]] GSErrCode GetProjection();
// Applies a copy of the record with both flag bytes 1, then has the host rebuild (always).
// The apply's error when there was one, else the rebuild's.
[[nodiscard]] GSErrCode ApplyWindowInfo(const API_3DWindowInfo& window);
// False when the rendering settings cannot be read; otherwise the render aspect, which
// exists only with scale type 1.
[[nodiscard]] bool ProbeRenderSettings(bool& hasAspect, std::int32_t& aspectWidth, std::int32_t& aspectHeight);
// The JPEG's size read from its file; true only when both are positive.
[[nodiscard]] bool ReadPictureSize(const GS::UniString& path, std::int32_t& width, std::int32_t& height);

}  // namespace ViewExtractor
}  // namespace Korvane
