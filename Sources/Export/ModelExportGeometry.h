#pragma once
// Plan and space boxes of the model walk, and what it knows of the model's element types:
// which ones define the building's envelope, and their names for the summary log.

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane {

// A box in plan (host x, y in metres).
struct Box2 {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
  bool valid = false;

  // The first point sets all four; later points widen it.
  void Extend(double x, double y);
  double Area() const;  // 0 when not valid
  // How much of a lies inside b, as a share of a's area; a box of no area (a point or a
  // line in plan) counts as 1 when its centre lies inside b, bounds included, else 0.
  static double OverlapRatio(const Box2& a, const Box2& b);
};

struct Box3 {
  double minX = 0.0, minY = 0.0, minZ = 0.0, maxX = 0.0, maxY = 0.0, maxZ = 0.0;
  bool valid = false;

  void Extend(double x, double y, double z);
};

// Walls, roofs, columns and the like: the elements whose plan boxes make the envelope.
bool IsAnchorType(std::int32_t type);
// The model type's name for the log, or nothing for types without one.
[[nodiscard]] std::optional<std::string> ElementTypeName(std::int32_t type);

}  // namespace Korvane
