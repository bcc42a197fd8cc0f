#pragma once
// Pixel operations of the imaging stand-in: the Fant (area-averaging) scaler and the
// conversion to 24-bit BGR. Pure; any thread.

#include <cstdint>

#include "Platform/Imaging/Bitmap.h"

namespace Platform::Imaging {

// Resamples to exactly width x height: every output pixel is the average of the source area
// it covers, weighted by how much of each source pixel lies inside it (up and down). False
// for an empty source, a side below 1 or above kMaxDecodeSide, or more than kMaxPixelBytes.
bool ScaleFant(const Bitmap& source, std::int32_t width, std::int32_t height, Bitmap& out);

// Grey is copied into all three channels; alpha is dropped (no compositing, as with an alpha
// threshold of 0). False for an empty or inconsistent source.
bool ConvertToBgr24(const Bitmap& source, Bitmap& out);

}  // namespace Platform::Imaging
