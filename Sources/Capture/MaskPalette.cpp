/*
 * Maps indices to well-separated colours and back by arithmetic alone, with no stored table.
 * PaletteColour multiplies the index by kSpread and splits the product into three base-13 levels;
 * NearestPaletteIndex snaps each channel to a level and multiplies by kSpreadInverse to undo it.
 * CategoryOf supplies the low indices.
 */
#include "Capture/MaskPalette.h"

#include <algorithm>

namespace Korvane::RatioMask {
namespace {

constexpr std::int32_t kLevels = 13;
// The two factors must change together with kPaletteSize, or colours no longer lead back to their
// index.
constexpr std::int32_t kSpread = 1327;         // spreads neighbouring indices over the cube
constexpr std::int32_t kSpreadInverse = 1548;  // 1327 * 1548 = 1 mod 2197

// Level k has the channel value int(k * 18.75 + 0.5) + 15: 15, 34, 53, ... 240.
std::uint8_t LevelValue(std::int32_t level) { return static_cast<std::uint8_t>(int(level * 18.75 + 0.5) + 15); }

// The clamp catches values outside 15 to 240: 255 would otherwise give level 13.
std::int32_t NearestLevel(std::uint8_t value) { return std::clamp(int((value - 15) / 18.75 + 0.5), 0, kLevels - 1); }

}  // namespace

Rgb PaletteColour(std::int32_t index) {
  const std::int32_t i = std::max(index, 0) % kPaletteSize;
  // Index 1 gives p = 1327 = 7 * 169 + 11 * 13 + 1, so levels 7, 11, 1 and the colour 146, 221,
  // 34.
  const std::int32_t p = static_cast<std::int32_t>((std::int64_t(kSpread) * i) % kPaletteSize);
  return {LevelValue(p / (kLevels * kLevels)), LevelValue((p / kLevels) % kLevels), LevelValue(p % kLevels)};
}

PaletteMatch NearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t lr = NearestLevel(red);
  const std::int32_t lg = NearestLevel(green);
  const std::int32_t lb = NearestLevel(blue);
  const auto square = [](std::int32_t d) { return d * d; };
  PaletteMatch match;
  // An exact palette colour gives 0; a blended pixel gives more.
  match.error = square(red - LevelValue(lr)) + square(green - LevelValue(lg)) + square(blue - LevelValue(lb));
  match.index = static_cast<std::int32_t>((std::int64_t(lr * kLevels * kLevels + lg * kLevels + lb) * kSpreadInverse) %
                                          kPaletteSize);
  return match;
}

std::int32_t CategoryOf(API_ElemTypeID type) {
  using namespace HostElemType;
  switch (type) {
    case Wall: return 0;
    case Slab: return 1;
    case Roof: return 2;
    case Column: return 3;
    case Beam: return 4;
    case Window: return 5;
    case Door: return 6;
    case CurtainWall: return 7;
    case Railing: return 8;
    case Object:
    case Lamp: return 9;
    case Stair: return 10;
    case Mesh: return 11;
    case Shell: return 12;
    case Morph: return 13;
    default: return kOtherCategory;
  }
}

}  // namespace Korvane::RatioMask
