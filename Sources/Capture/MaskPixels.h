#pragma once
// The pixel steps of the selection mask, on RGB buffers (3 bytes a pixel, rows top to
// bottom, no gaps): the division of the colour capture by the white one, the snap to exact
// palette colours, the nearest-neighbour enlargement and the share of drawn pixels. One
// pass per pixel each; pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

// Pixel by pixel: where the white capture b is at least threshold bright in some channel,
// out = a * 255 / b per channel (0 where b is 0), clamped to 0..255; the other pixels take
// the colour of the nearest such pixel to their left in the row, else to their right, and a
// row without one stays white. False unless both buffers are exactly width x height.
[[nodiscard]] bool ComposeMask(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::int32_t width,
                               std::int32_t height, std::int32_t threshold, std::vector<std::uint8_t>& out);

// Pixels bright in all channels (each at least threshold) become white; the others become
// the nearest palette colour when its index is marked used and its squared error is within
// maxError (no bound when negative), else white. Does nothing for an unusable buffer or a
// used table of another size than the palette.
void MapToPalette(std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                  const std::vector<bool>& used, std::int32_t threshold, std::int32_t maxError);

// The width x height source to outWidth x outHeight by pixel-centre sampling. False (out
// empty) for a side below 1 or a source of another size.
[[nodiscard]] bool UpscaleNearest(std::span<const std::uint8_t> source, std::int32_t width, std::int32_t height,
                                  std::int32_t outWidth, std::int32_t outHeight, std::vector<std::uint8_t>& out);

// The share of pixels with a channel below threshold; 0 for an unusable buffer.
double DarkPixelShare(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                      std::int32_t threshold);

}  // namespace Korvane
