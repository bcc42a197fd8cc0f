/*
 * Wraps the platform's decoder, scaler and encoder into calls that report failure by result.
 * DecodeToPixels yields raw pixels for measuring, while TranscodeImage runs decode, scale, convert
 * and encode in that order and stops at the first step that fails. ScaleImageToLongEdge only works
 * out a target size and leaves the rest to TranscodeImage.
 */
#include "Capture/ImageOperations.h"

#include <algorithm>
#include <cmath>

#include "Platform/Imaging/ImageDecoder.h"
#include "Platform/Imaging/ImageEncoder.h"
#include "Platform/Imaging/PixelOperations.h"

namespace Korvane {

namespace Imaging = Platform::Imaging;

namespace {

// The result keeps ok = false, no bytes and a size of 0 x 0.
EncodedImage Failed(const char* error) {
  EncodedImage result;
  result.error = error;
  return result;
}

}  // namespace

bool ReadImageSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  if (bytes.empty()) return false;
  return Imaging::ReadFrameSize(bytes, width, height);
}

bool DecodeToPixels(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height,
                    std::vector<std::uint8_t>& pixels) {
  width = 0;
  height = 0;
  pixels.clear();
  if (bytes.empty()) return false;
  std::int32_t frameWidth = 0;
  std::int32_t frameHeight = 0;
  // The size is checked before DecodeFrame, so an oversized picture is refused without being
  // decoded here.
  if (!Imaging::ReadFrameSize(bytes, frameWidth, frameHeight)) return false;
  if (frameWidth <= 0 || frameHeight <= 0 || frameWidth > kMaxDecodedSide || frameHeight > kMaxDecodedSide) return false;
  Imaging::Bitmap frame;
  Imaging::Bitmap bgr;
  if (!Imaging::DecodeFrame(bytes, frame) || !Imaging::ConvertToBgr24(frame, bgr)) return false;
  // Reached only after both steps succeed, so a failure leaves the outputs cleared.
  width = bgr.width;
  height = bgr.height;
  pixels = std::move(bgr.pixels);
  return true;
}

EncodedImage TranscodeImage(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height,
                            const std::string& format, float quality) {
  if (bytes.empty() || width < 1 || height < 1) return Failed("empty image or size");
  if (bytes.size() > Imaging::kMaxStreamBytes) return Failed("cannot read the image bytes");
  Imaging::Bitmap frame;
  if (!Imaging::DecodeFrame(bytes, frame)) return Failed("cannot decode the image");
  Imaging::Bitmap scaled;
  if (!Imaging::ScaleFant(frame, width, height, scaled)) return Failed("cannot scale the image");
  // The decoded frame can be far larger than the scaled one; it is dropped before the conversion
  // and encoding need memory.
  frame = Imaging::Bitmap{};
  Imaging::Bitmap bgr;
  if (!Imaging::ConvertToBgr24(scaled, bgr)) return Failed("cannot convert the pixel format");
  // Only the exact text "jpeg" asks for a JPEG; any other text means PNG.
  const Imaging::Container container = format == "jpeg" ? Imaging::Container::Jpeg : Imaging::Container::Png;
  EncodedImage result;
  if (!Imaging::EncodeBgr24(bgr, container, quality, result.bytes)) return Failed("cannot encode the image");
  result.width = width;
  result.height = height;
  // An encoder that reports success but delivers nothing still counts as a failure.
  result.ok = !result.bytes.empty();
  if (!result.ok) result.error = "the encoder produced no bytes";
  return result;
}

EncodedImage ScaleImageToLongEdge(std::span<const std::uint8_t> bytes, std::int32_t maxLongEdge,
                                  const std::string& format, float quality) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!ReadImageSize(bytes, width, height) || maxLongEdge < 1) return Failed("cannot read the image size");
  const std::int32_t longer = std::max(width, height);
  // A picture already within the limit keeps its size but is still re-encoded.
  if (longer > maxLongEdge) {
    const double s = double(maxLongEdge) / double(longer);
    // Rounds to the nearest pixel: 4000 x 3000 with a limit of 1024 gives s = 0.256 and 1024 x
    // 768. The floor of 1 matters for thin pictures: 1000 x 1 at limit 100 would round to a height
    // of 0, which TranscodeImage refuses.
    width = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::trunc(width * s + 0.5)));
    height = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::trunc(height * s + 0.5)));
  }
  return TranscodeImage(bytes, width, height, format, quality);
}

}  // namespace Korvane
