/*
 * Looks a view name up in a fixed table and derives a unit viewing direction and a matching unit
 * up vector from its eye offset.
 */
#include "Capture/ViewPresetDirection.h"

#include <cmath>

namespace Korvane {
namespace {

struct Preset {
  std::string_view name;
  double eye[3];  // from the model towards the camera
};

constexpr Preset kPresets[] = {
    {"iso_ne", {1, 1, 1}},  {"iso_nw", {-1, 1, 1}}, {"iso_se", {1, -1, 1}},
    {"iso_sw", {-1, -1, 1}}, {"top", {0, 0, 1}},     {"front", {0, -1, 0}},
    {"back", {0, 1, 0}},     {"left", {-1, 0, 0}},   {"right", {1, 0, 0}},
};

}  // namespace

bool ViewPresetDirection(std::string_view name, double direction[3], double up[3]) {
  for (const Preset& p : kPresets) {
    if (p.name != name) continue;
    const double n = std::sqrt(p.eye[0] * p.eye[0] + p.eye[1] * p.eye[1] + p.eye[2] * p.eye[2]);
    // The eye offset is reversed and scaled to length 1: iso_ne has n = 1.732, so each component
    // is about -0.577.
    const double d[3] = {-p.eye[0] / n, -p.eye[1] / n, -p.eye[2] / n};
    for (int i = 0; i < 3; ++i) direction[i] = d[i];
    // Looking straight down, the general formula gives a zero vector and would divide by zero, so
    // up is fixed to +y.
    if (name == "top") {
      up[0] = 0, up[1] = 1, up[2] = 0;
      return true;
    }
    // The world z axis made perpendicular to the direction.
    const double u[3] = {-d[2] * d[0], -d[2] * d[1], 1 - d[2] * d[2]};
    // For iso_ne, u is (-0.333, -0.333, 0.667) with length 0.816, so up is about (-0.408, -0.408,
    // 0.816).
    const double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int i = 0; i < 3; ++i) up[i] = u[i] / un;
    return true;
  }
  return false;
}

}  // namespace Korvane
