/*
 * Checks a bitmap and a quality value, hands them to the JPEG or PNG back end, and empties out
 * again if a step fails.
 */
#include "Platform/Imaging/ImageEncoder.h"

#include <cmath>

#include "Platform/Imaging/CodecBackends.h"

namespace Platform::Imaging {

bool JpegQualityFromUnit(float quality, int& jpegQuality) {
  // Written as a negation so that NaN, which fails both comparisons, is refused.
  if (!(quality >= 0.0f && quality <= 1.0f)) return false;
  // Rounding matters: 0.29f times 100 lies just below 29, and truncation would give 28.
  jpegQuality = static_cast<int>(std::lround(double(quality) * 100.0));
  return true;
}

bool EncodeBgr24(const Bitmap& image, Container container, float quality, std::vector<std::uint8_t>& out) {
  out.clear();
  const std::uint64_t bytes = BitmapBytes(image.width, image.height, PixelFormat::Bgr24);
  if (image.format != PixelFormat::Bgr24 || bytes == 0 || image.pixels.size() != bytes) return false;
  // A 70000 x 1 bitmap takes only 210000 bytes and so passes the byte cap, but not this limit.
  if (image.width > kMaxStreamedSide || image.height > kMaxStreamedSide) return false;
  bool ok = false;
  try {
    if (container == Container::Jpeg) {
      int jpegQuality = 0;
      ok = JpegQualityFromUnit(quality, jpegQuality) && Backend::JpegEncodeBgr24(image, jpegQuality, out);
    } else if (container == Container::Png) {
      ok = Backend::PngEncodeBgr24(image, out);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) out.clear();
  return ok;
}

}  // namespace Platform::Imaging
