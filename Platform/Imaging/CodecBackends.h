#pragma once
// The library back ends behind ImageDecoder and ImageEncoder (internal to the imaging
// stand-in). Both libraries leave through longjmp on errors, so the functions that call
// them keep no object with a destructor in their own frame.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Imaging/Bitmap.h"

namespace Platform::Imaging::Backend {

// Resizes without throwing: false when the memory cannot be had.
inline bool TryResize(std::vector<std::uint8_t>& bytes, std::size_t size) noexcept {
  try {
    bytes.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

// What a decode call asks for. clip null: the whole frame, at most maxSide a side.
struct DecodeRequest {
  std::span<const std::uint8_t> bytes;
  const PixelRect* clip = nullptr;
  std::int32_t maxSide = kMaxDecodeSide;
};

// A clip lies inside a frame and its pixels fit the byte cap.
inline bool ClipFits(const PixelRect& clip, std::int64_t frameWidth, std::int64_t frameHeight, PixelFormat format) {
  return clip.x >= 0 && clip.y >= 0 && clip.width >= 1 && clip.height >= 1 &&
         std::int64_t(clip.x) + clip.width <= frameWidth && std::int64_t(clip.y) + clip.height <= frameHeight &&
         BitmapBytes(clip.width, clip.height, format) != 0;
}

bool PngReadSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height);
bool PngDecode(const DecodeRequest& request, Bitmap& out, std::vector<std::uint8_t>& scratch);
bool PngEncodeBgr24(const Bitmap& image, std::vector<std::uint8_t>& out);

bool JpegReadSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height);
bool JpegDecode(const DecodeRequest& request, Bitmap& out);
bool JpegEncodeBgr24(const Bitmap& image, int quality, std::vector<std::uint8_t>& out);

}  // namespace Platform::Imaging::Backend
