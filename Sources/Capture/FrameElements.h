#pragma once
// The elements a capture frames and the union of their 3D boxes. Main thread.

#include "Platform/Host/ElementCalls.h"

#include <string>
#include <vector>

namespace Korvane {

// Metres, model coordinates; all 0 while hasBox is false.
struct ModelBox {
  bool hasBox = false;
  double xMin = 0.0, yMin = 0.0, zMin = 0.0;
  double xMax = 0.0, yMax = 0.0, zMax = 0.0;
};

// An empty zoomTo: every element of the framed types shown in the 3D window (a type whose
// listing fails adds nothing); otherwise each text that is a GUID, in order.
std::vector<API_Guid> CollectFrameElements(const std::vector<std::string>& zoomTo);

// The element's header, then its 3D box; false when either read fails.
[[nodiscard]] bool ReadElementBox(const API_Guid& guid, API_Box3D& box);

// The union of the frame elements' boxes; unreadable boxes and boxes whose maximum is below
// its minimum (or not a number) are skipped.
ModelBox UnionElementBoxes(const std::vector<std::string>& zoomTo);

}  // namespace Korvane
