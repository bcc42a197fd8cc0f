#pragma once
// The nine named viewing directions of a 3D capture.

#include <string_view>

namespace Korvane {

// iso_ne, iso_nw, iso_se, iso_sw, top, front, back, left, right (exact, case-sensitive):
// the direction from the camera towards the model and the camera's up; false, outputs
// untouched, for any other name.
[[nodiscard]] bool ViewPresetDirection(std::string_view name, double direction[3], double up[3]);

}  // namespace Korvane
