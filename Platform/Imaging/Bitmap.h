#pragma once
// Decoded pictures of the imaging stand-in (in place of the Windows Imaging Component):
// 8-bit samples, rows top to bottom without padding.

#include <cstdint>
#include <vector>

namespace Platform::Imaging {

// A frame is decoded whole only up to this many pixels a side.
inline constexpr std::int32_t kMaxDecodeSide = 16384;
// A frame read one row at a time (a clipped decode) may be as large as JPEG allows, since
// only one source row is held; the clipped part itself stays within kMaxPixelBytes.
inline constexpr std::int32_t kMaxStreamedSide = 65535;
// The most bytes any decoded, clipped or scaled bitmap may take (16384 x 16384 x 4).
inline constexpr std::uint64_t kMaxPixelBytes = 0x40000000;
// A memory stream takes at most a 32-bit count of bytes.
inline constexpr std::uint64_t kMaxStreamBytes = 0xFFFFFFFF;

enum class PixelFormat {
  Gray8,   // one grey sample
  Bgr24,   // blue, green, red
  Bgra32,  // blue, green, red, straight (not premultiplied) alpha
};

inline constexpr std::uint32_t BytesPerPixel(PixelFormat format) {
  return format == PixelFormat::Gray8 ? 1 : format == PixelFormat::Bgr24 ? 3 : 4;
}

struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelFormat format = PixelFormat::Bgr24;
  std::vector<std::uint8_t> pixels;  // width * BytesPerPixel(format) * height bytes
};

struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Bytes of a width x height bitmap in format, or 0 when a side is below 1 or the size is
// above kMaxPixelBytes.
inline std::uint64_t BitmapBytes(std::int64_t width, std::int64_t height, PixelFormat format) {
  if (width < 1 || height < 1) return 0;
  const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * BytesPerPixel(format);
  return bytes > kMaxPixelBytes ? 0 : bytes;
}

}  // namespace Platform::Imaging
