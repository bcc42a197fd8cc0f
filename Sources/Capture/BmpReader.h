#pragma once
// Reader of the window pictures the host saves as Windows bitmaps: uncompressed 24- or
// 32-bit pixels, or 32-bit bit fields in the plain X8R8G8B8 layout. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

// Clears rgb and sets width and height to 0 first. On success rgb holds width * height * 3
// bytes, rows top to bottom, each pixel R, G, B, and the function returns true. Refuses
// anything else: other depths or compressions, other masks, sizes of 0 or above 100000 a
// side, or a file too short for its rows.
[[nodiscard]] bool DecodeBmp(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height,
                             std::vector<std::uint8_t>& rgb);

}  // namespace Korvane
