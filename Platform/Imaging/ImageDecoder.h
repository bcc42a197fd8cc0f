#pragma once
// Decoding of encoded pictures from memory: PNG through libpng, JPEG through libjpeg-turbo.
// Each call owns its decoder; any thread.

#include <cstdint>
#include <span>

#include "Platform/Imaging/Bitmap.h"

namespace Platform::Imaging {

enum class Container { Unknown, Png, Jpeg };

// The container the bytes' signature names.
Container SniffContainer(std::span<const std::uint8_t> bytes);

// The pixel size of frame 0 from the headers alone (no pixel data is decoded). False for an
// unknown container, damaged headers or more than kMaxStreamBytes of input.
bool ReadFrameSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height);

// Decodes frame 0 whole in its natural format: Gray8 for grey pictures, Bgra32 for PNGs with
// alpha (a transparency chunk counts), Bgr24 otherwise; 16-bit samples are scaled to 8 bits
// and palettes expanded. False for frames above kMaxDecodeSide a side and for any damage
// (out is then empty).
bool DecodeFrame(std::span<const std::uint8_t> bytes, Bitmap& out);

// Decodes only the pixels inside clip, reading the source row by row (frames up to
// kMaxStreamedSide a side). False unless the clip lies inside the frame with sides of at
// least 1 and its pixels fit kMaxPixelBytes.
bool DecodeFrameClipped(std::span<const std::uint8_t> bytes, const PixelRect& clip, Bitmap& out);

}  // namespace Platform::Imaging
