#pragma once
// The add-on's own PNG writer: 8-bit RGB or RGBA, one IDAT of its own zlib stream, the
// filter chosen per row by the smallest sum of magnitudes. Pure; any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Korvane {

// pixels: rows top to bottom, width * channels bytes each without padding, channels 3
// (R, G, B) or 4 (R, G, B, A). Clears `out`; false (out empty) unless width > 0, height > 0,
// channels is 3 or 4 and pixels holds at least width * channels * height bytes, and when the
// compressed image would not fit one chunk (2^31 - 1 bytes). Otherwise a complete PNG file.
[[nodiscard]] bool EncodePng(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                             std::int32_t channels, std::vector<std::uint8_t>& out);

// EncodePng with 3 channels.
[[nodiscard]] bool EncodeRgbPng(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                                std::vector<std::uint8_t>& out);

// Appends one chunk: data length (big-endian), the four type letters, the data, and the
// CRC-32 of type and data (big-endian).
void PngChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

// The PNG Paeth predictor; ties go to left, then up.
std::uint8_t PaethPredictor(std::uint8_t left, std::uint8_t up, std::uint8_t upLeft);

}  // namespace Korvane
