/*
 * Computes a centred rectangle of a wanted aspect and cuts pictures down to a rectangle.
 * SafeFrameRect is pure arithmetic whose result CropRgbInPlace takes as it is, while
 * CropJpegToRect takes plain coordinates. Both crops check the bounds in 64 bits before they touch
 * a pixel, so a rectangle reaching past the picture is refused.
 */
#include "Capture/SafeFrame.h"

#include <algorithm>
#include <cstring>

#include "Platform/Imaging/ImageDecoder.h"
#include "Platform/Imaging/ImageEncoder.h"
#include "Platform/Imaging/PixelOperations.h"

namespace Korvane {

namespace Imaging = Platform::Imaging;

namespace {

constexpr float kJpegQuality = 0.85f;

}  // namespace

SafeFrame SafeFrameRect(std::int32_t width, std::int32_t height, std::int32_t aw, std::int32_t ah) {
  if (width <= 0 || height <= 0 || aw <= 0 || ah <= 0) return SafeFrame{};
  const std::int64_t W = width;
  const std::int64_t H = height;
  // Full height first, width = H * aw / ah with halves rounded up; too wide: full width.
  std::int64_t w = (2 * H * aw + ah) / (2 * std::int64_t(ah));
  // 1920 x 1080 at 4:3 gives w = 8643 / 6 = 1440, which fits, so the height stays 1080 and x
  // becomes 240.
  std::int64_t h = H;
  if (w > W) {
    w = W;
    // 1000 x 1000 at 16:9 comes here because w = 1778; the height is then 18016 / 32 = 563, as
    // 562.5 rounds up.
    h = std::min(H, (2 * W * ah + aw) / (2 * std::int64_t(aw)));
  }
  // An extreme aspect can round to nothing: 10 rows at 1:100 give 120 / 200 = 0, raised to 1.
  w = std::max<std::int64_t>(w, 1);
  h = std::max<std::int64_t>(h, 1);
  SafeFrame frame;
  // With an odd remainder the spare pixel falls to the right or below: 437 spare rows leave 218
  // above and 219 beneath.
  frame.x = static_cast<std::int32_t>((W - w) / 2);
  frame.y = static_cast<std::int32_t>((H - h) / 2);
  frame.width = static_cast<std::int32_t>(w);
  frame.height = static_cast<std::int32_t>(h);
  frame.changed = !(w == W && h == H);
  return frame;
}

bool CropJpegToRect(std::span<const std::uint8_t> jpeg, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::vector<std::uint8_t>& out) {
  out.clear();
  if (jpeg.empty() || x < 0 || y < 0 || width < 1 || height < 1) return false;
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  if (!Imaging::ReadFrameSize(jpeg, frameWidth, frameHeight)) return false;
  if (std::int64_t(frameWidth) < std::int64_t(x) + width || std::int64_t(frameHeight) < std::int64_t(y) + height) {
    return false;
  }
  // Only the rectangle is decoded.
  Imaging::Bitmap clipped;
  Imaging::Bitmap bgr;
  if (!Imaging::DecodeFrameClipped(jpeg, Imaging::PixelRect{x, y, width, height}, clipped)) return false;
  if (!Imaging::ConvertToBgr24(clipped, bgr)) return false;
  // Drops the decoded rectangle before the encode, which needs the BGR copy alone.
  clipped = Imaging::Bitmap{};
  if (!Imaging::EncodeBgr24(bgr, Imaging::Container::Jpeg, kJpegQuality, out)) {
    out.clear();
    return false;
  }
  return !out.empty();
}

bool CropRgbInPlace(std::vector<std::uint8_t>& rgb, std::int32_t& width, std::int32_t& height, const SafeFrame& frame) {
  if (!frame.changed) return true;
  if (width < 1 || height < 1 || frame.width < 1 || frame.height < 1 || frame.x < 0 || frame.y < 0) return false;
  if (std::int64_t(frame.x) + frame.width > width || std::int64_t(frame.y) + frame.height > height) return false;
  if (std::uint64_t(rgb.size()) < std::uint64_t(width) * std::uint64_t(height) * 3) return false;

  const std::size_t rowBytes = std::size_t(frame.width) * 3;
  std::vector<std::uint8_t> cropped(rowBytes * std::size_t(frame.height), 0);
  for (std::size_t i = 0; i < std::size_t(frame.height); ++i) {
    // Byte offset of the row's first kept pixel; with x = 240, y = 0 and width 1920, row 1 starts
    // at (1920 + 240) * 3 = 6480.
    const std::size_t from = ((std::size_t(frame.y) + i) * std::size_t(width) + std::size_t(frame.x)) * 3;
    std::memcpy(cropped.data() + i * rowBytes, rgb.data() + from, rowBytes);
  }
  // The caller's buffer and sizes change together, after every check and copy is done.
  rgb = std::move(cropped);
  width = frame.width;
  height = frame.height;
  return true;
}

}  // namespace Korvane
