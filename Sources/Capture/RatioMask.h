#pragma once
// The semantic selection mask: a PNG of exactly the extracted picture's size in which every
// pixel of a model element carries one flat palette colour, one per element category or
// one per element, so the web application can map a click back to what was drawn there.
//
// Two host captures of the 3D window make it: A with the elements highlighted in their
// mask colours, B with all of them in white. A / B cancels the host's shading; the result
// is snapped to exact palette colours, scaled and cropped to the picture's canvas, and
// written to a temporary PNG. Highlights are cleared and the 3D style set back on every way
// out. Main thread; log lines begin with "RatioMask: ".

#include "Capture/SafeFrame.h"

#include "Platform/GS/UniString.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <vector>

namespace Korvane {

struct MaskRequest {
  bool splitInstances = false;  // one colour per element instead of per category
  SafeFrame crop;               // applied when changed
};

struct MaskResult {
  GSErrCode error = 0;          // 0 also when the mask was skipped for want of elements
  GS::UniString picturePath;    // the PNG; empty when there is none. The caller deletes it.
  std::int32_t categoryCount = 0;
  double foregroundShare = -1.0;
};

namespace RatioMask {

// canvasWidth x canvasHeight is the picture the mask must match (0 x 0: none known).
MaskResult Build(const MaskRequest& request, std::int32_t canvasWidth, std::int32_t canvasHeight);

// The 3D window saved by the host as a bitmap; the file is deleted again in every case.
[[nodiscard]] bool SaveWindowBmp(std::vector<std::uint8_t>& bytes);

}  // namespace RatioMask
}  // namespace Korvane
