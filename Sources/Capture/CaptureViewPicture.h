#pragma once
// The picture a capture command asks for: a 3D view along a direction framed on elements
// (or the whole model), a floor plan, or the window in front as it is. Every host setting
// changed on the way is set back before returning. Main thread.

#include "Capture/CapturedView.h"

namespace Korvane {

// "plan": CaptureFloorPlan; "current": the window in front, unchanged; anything else:
// Capture3DView. An exception inside gives error "the render failed", view not set back.
CapturedView CaptureViewPicture(const CaptureViewRequest& request);

// The 3D window along the request's direction, framed by the host's zoom or, when that
// frames poorly, by a camera of its own; frame-checked.
CapturedView Capture3DView(const CaptureViewRequest& request);

// The floor plan (of the story the request's level names), zoomed to the elements' boxes.
CapturedView CaptureFloorPlan(const CaptureViewRequest& request);

}  // namespace Korvane
