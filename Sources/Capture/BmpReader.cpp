#include "Capture/BmpReader.h"

#include <cstddef>
#include <cstdlib>

namespace Korvane {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kMinimumFileBytes = 54;  // file header and a 40-byte information header
constexpr std::int64_t kMaxSide = 100000;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height,
               std::vector<std::uint8_t>& rgb) {
  rgb.clear();
  width = 0;
  height = 0;

  // File header: "BM", file size, two reserved words, offset of the pixel data.
  if (bytes.size() < kMinimumFileBytes || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint64_t dataOffset = Le32(bytes, 10);

  // Information header: its size, width, height (negative: rows stored top-down), planes,
  // bits per pixel, compression.
  const std::uint64_t headerSize = Le32(bytes, 14);
  const std::int64_t storedWidth = static_cast<std::int32_t>(Le32(bytes, 18));
  const std::int64_t storedHeight = static_cast<std::int32_t>(Le32(bytes, 22));
  const std::uint16_t bitsPerPixel = Le16(bytes, 28);
  const std::uint32_t compression = Le32(bytes, 30);
  if (headerSize < 40 || dataOffset < headerSize + kFileHeaderBytes) return false;

  if (compression == kCompressionBitFields) {
    // Bit fields only in the layout that reads like plain 32-bit pixels: masks red, green, blue.
    if (bitsPerPixel != 32 || bytes.size() < 66) return false;
    if (Le32(bytes, 54) != 0x00FF0000u || Le32(bytes, 58) != 0x0000FF00u || Le32(bytes, 62) != 0x000000FFu) return false;
  } else if (compression == kCompressionNone) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  } else {
    return false;
  }

  const std::int64_t rows = std::llabs(storedHeight);
  if (storedWidth <= 0 || storedWidth > kMaxSide || rows == 0 || rows > kMaxSide) return false;
  const bool topDown = storedHeight < 0;

  // Each stored row is padded to a multiple of 4 bytes.
  const std::uint64_t bytesPerPixel = bitsPerPixel / 8;
  const std::uint64_t stride = (std::uint64_t(storedWidth) * bytesPerPixel + 3) / 4 * 4;
  if (dataOffset + std::uint64_t(rows) * stride > bytes.size()) return false;

  const std::size_t w = static_cast<std::size_t>(storedWidth);
  const std::size_t h = static_cast<std::size_t>(rows);
  const std::size_t step = static_cast<std::size_t>(bytesPerPixel);
  rgb.resize(w * h * 3);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t storedRow = topDown ? y : h - 1 - y;
    const std::uint8_t* src = bytes.data() + dataOffset + storedRow * stride;
    std::uint8_t* dst = rgb.data() + y * w * 3;
    for (std::size_t x = 0; x < w; ++x, src += step, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  width = static_cast<std::int32_t>(storedWidth);
  height = static_cast<std::int32_t>(rows);
  return true;
}

}  // namespace Korvane
