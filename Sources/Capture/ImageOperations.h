#pragma once
// Picture size, decoding to pixels, scaling and re-encoding, through the platform's imaging
// component. Each call is self-contained; main thread in practice, safe on any.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Capture/EncodedImage.h"

namespace Korvane {

// Pictures are decoded whole only up to this many pixels a side.
inline constexpr std::int32_t kMaxDecodedSide = 16384;

// Sets both to 0 first; true with the pixel size of frame 0 (headers only).
[[nodiscard]] bool ReadImageSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height);

// Outputs cleared first. Decodes frame 0 into 24-bit pixels, blue, green, red, rows top to
// bottom with a stride of width * 3. False for empty bytes, a damaged picture, or a side of
// 0 or above 16384; only on success are the outputs set.
[[nodiscard]] bool DecodeToPixels(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height,
                                  std::vector<std::uint8_t>& pixels);

// Decodes, scales to exactly width x height (area averaging), converts to 24-bit BGR and
// encodes as JPEG when format is exactly "jpeg" (at quality 0..1), else as PNG.
EncodedImage TranscodeImage(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height,
                            const std::string& format, float quality);

// Re-encodes through TranscodeImage, shrunk so that the longer side is at most maxLongEdge
// (never enlarged).
EncodedImage ScaleImageToLongEdge(std::span<const std::uint8_t> bytes, std::int32_t maxLongEdge,
                                  const std::string& format, float quality);

}  // namespace Korvane
