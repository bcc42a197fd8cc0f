#pragma once
// Encoding of 24-bit BGR bitmaps: JPEG through libjpeg-turbo, PNG through libpng at its
// default compression. Any thread.

#include <cstdint>
#include <vector>

#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/ImageDecoder.h"

namespace Platform::Imaging {

// The libjpeg quality (0-100) of an image-quality value between 0 and 1: 0.85 gives 85.
// False for a value outside 0..1 or not a number.
bool JpegQualityFromUnit(float quality, int& jpegQuality);

// Clears out, then encodes the Bgr24 bitmap as a JPEG (4:2:0, at the quality JpegQualityFromUnit
// gives) or a PNG (8-bit RGB; quality unused). False for another pixel format, an inconsistent
// bitmap, an unknown container, a bad quality or an encoder failure.
bool EncodeBgr24(const Bitmap& image, Container container, float quality, std::vector<std::uint8_t>& out);

}  // namespace Platform::Imaging
