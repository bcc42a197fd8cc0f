#pragma once
// The high-resolution picture of the 3D window: the host saves the window at its own size
// only, so the window's zoom is magnified n times and the visible part moved over an
// n x n grid, one PNG per tile, and the tiles are stitched into one JPEG n times wider and
// higher. The window settings are put back on every way out. Main thread; log lines begin
// with "TiledCapture: ".

#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <vector>

namespace Korvane {

namespace TiledCapture {

// The window settings as read and n (2 to 4). Clears the outputs first; 0 with the JPEG and
// its size, else a host error code (the native capture is then the one to ship).
[[nodiscard]] GSErrCode Capture(const API_3DWindowInfo& window, std::int32_t n, std::vector<std::uint8_t>& jpeg,
                                std::int32_t& width, std::int32_t& height);

}  // namespace TiledCapture

// Tiles (each an encoded picture) in row order from the top, cols x rows of them, all of
// one size, into one JPEG at quality 0.85. Clears the outputs; false (sizes 0) for a wrong
// count, an empty, undecodable or differently sized tile, or a failed encode.
[[nodiscard]] bool StitchTilesToJpeg(const std::vector<std::vector<std::uint8_t>>& tiles, std::int32_t cols,
                                     std::int32_t rows, std::vector<std::uint8_t>& jpeg, std::int32_t& width,
                                     std::int32_t& height);

}  // namespace Korvane
