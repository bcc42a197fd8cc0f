#pragma once
// The selection mask's colours: 2197 of them, 13 levels a channel, indexed so that
// neighbouring indices lie far apart in the colour cube. Indices 0 to 14 are the element
// categories, 15 to 2196 serve one colour per element. Pure; any thread.

#include <array>
#include <cstdint>

#include "Platform/Host/ElementCalls.h"

namespace Korvane::RatioMask {

inline constexpr std::int32_t kPaletteSize = 2197;
inline constexpr std::int32_t kOtherCategory = 14;    // elements of no listed type, and everything unlisted
inline constexpr std::int32_t kFirstElementColour = 15;

using Rgb = std::array<std::uint8_t, 3>;

// The colour of index i (a negative i counts as 0): p = 1327 * (i mod 2197) mod 2197, whose
// three base-13 digits are the red, green and blue levels.
Rgb PaletteColour(std::int32_t index);

struct PaletteMatch {
  std::int32_t index = 0;
  std::int32_t error = 0;  // sum of the squared channel differences to that colour
};
// The palette colour nearest to the pixel, channel by channel (the inverse of PaletteColour).
PaletteMatch NearestPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The category of the host's element type (0 to 13), kOtherCategory for any other type.
std::int32_t CategoryOf(API_ElemTypeID type);

// The element types the mask lists, in the order it lists them.
inline constexpr std::array<API_ElemTypeID, 15> kQueriedTypes = {
    HostElemType::Wall,   HostElemType::Slab,        HostElemType::Roof,    HostElemType::Column, HostElemType::Beam,
    HostElemType::Window, HostElemType::Door,        HostElemType::CurtainWall, HostElemType::Railing,
    HostElemType::Object, HostElemType::Lamp,        HostElemType::Stair,   HostElemType::Mesh,   HostElemType::Shell,
    HostElemType::Morph};

}  // namespace Korvane::RatioMask
