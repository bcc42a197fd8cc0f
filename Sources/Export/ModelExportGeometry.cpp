/*
 * Provides the box arithmetic and element type tables that the model walk uses to scope an export
 * to the building. Boxes grow point by point from the triangles' corners, and the overlap ratio of
 * an element's plan box with the envelope decides whether it is kept. The type numbers in both
 * tables are those the model's elements report.
 */
#include "Export/ModelExportGeometry.h"

#include <algorithm>

namespace Korvane {

void Box2::Extend(double x, double y) {
  // Without this case the zero defaults would count as a point, and a box far from the origin
  // would stretch back to it.
  if (!valid) {
    minX = maxX = x;
    minY = maxY = y;
    valid = true;
    return;
  }
  minX = std::min(minX, x);
  minY = std::min(minY, y);
  maxX = std::max(maxX, x);
  maxY = std::max(maxY, y);
}

double Box2::Area() const { return valid ? (maxY - minY) * (maxX - minX) : 0.0; }

// Not symmetric, as the share is always of a. If a is 4 x 2 and b covers 3 x 2 of it, the result
// is 6 / 8 = 0.75.
double Box2::OverlapRatio(const Box2& a, const Box2& b) {
  if (!a.valid || !b.valid) return 0.0;
  const double area = a.Area();
  if (area > 0.0) {
    // Each side is clamped to 0 on its own; for boxes apart on both axes, two negative sides would
    // multiply to a positive overlap.
    const double w = std::max(0.0, std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX));
    const double h = std::max(0.0, std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY));
    return w * h / area;
  }
  // A line from (2, 0) to (6, 0) has its centre at (4, 0), so it counts as inside a box whose maxX
  // is 4.
  const double cx = (a.minX + a.maxX) * 0.5, cy = (a.minY + a.maxY) * 0.5;
  return cx >= b.minX && cx <= b.maxX && cy >= b.minY && cy <= b.maxY ? 1.0 : 0.0;
}

void Box3::Extend(double x, double y, double z) {
  if (!valid) {
    minX = maxX = x;
    minY = maxY = y;
    minZ = maxZ = z;
    valid = true;
    return;
  }
  minX = std::min(minX, x);
  minY = std::min(minY, y);
  minZ = std::min(minZ, z);
  maxX = std::max(maxX, x);
  maxY = std::max(maxY, y);
  maxZ = std::max(maxZ, z);
}

// Slabs (2), morphs (12), objects (15), lights (16) and meshes (18) are left out, so they are
// tested against the envelope and do not shape it. Both passes of the walk rely on this answer to
// export each anchor just once.
bool IsAnchorType(std::int32_t type) {
  return type == 1 || (type >= 3 && type <= 11) || type == 13 || type == 14 || type == 17 || type == 19 ||
         (type >= 21 && type <= 34) || type == 43 || type == 47 || type == 48;
}

std::optional<std::string> ElementTypeName(std::int32_t type) {
  switch (type) {
    case 1: return "Wall";
    case 2: return "Slab";
    case 3: return "Roof";
    case 4: return "CurtainWall";
    case 5: return "CW frame";
    case 6: return "CW panel";
    case 10: return "Shell";
    case 11: return "Skylight";
    case 12: return "Morph";
    case 13: return "Door";
    case 14: return "Window";
    case 15: return "Object";
    case 16: return "Light";
    case 17: return "Column";
    case 18: return "Mesh (site/terrain)";
    case 19: return "Beam";
    case 20: return "Zone";
    case 21: return "Stair";
    case 22: return "Stair riser";
    case 23: return "Stair tread";
    case 24: return "Stair structure";
    case 25: return "Railing";
    case 26: return "Railing toprail";
    case 27: return "Railing handrail";
    case 28: return "Railing rail";
    case 29: return "Railing post";
    case 30: return "Railing inner post";
    case 31: return "Railing baluster";
    case 32: return "Railing panel";
    case 36: return "Railing toprail end";
    case 37: return "Railing handrail end";
    case 42: return "Railing rail end";
    case 47: return "Column segment";
    case 48: return "Beam segment";
    default: return std::nullopt;
  }
}

}  // namespace Korvane
