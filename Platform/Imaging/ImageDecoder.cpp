/*
 * Picks a codec from the leading bytes and passes the input to it, for a frame's size or for its
 * pixels. The two decode entry points differ only in the clip and the side limit they put in the
 * request; Decode does the rest, turning exceptions into false and leaving out empty on failure.
 */
#include "Platform/Imaging/ImageDecoder.h"

#include <algorithm>
#include <vector>

#include "Platform/Imaging/CodecBackends.h"

namespace Platform::Imaging {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Decode(const Backend::DecodeRequest& request, Bitmap& out) {
  out = Bitmap{};
  if (request.bytes.empty() || request.bytes.size() > kMaxStreamBytes) return false;
  bool ok = false;
  try {
    // Held here and not in the PNG back end, whose frame a longjmp may leave without running
    // destructors.
    std::vector<std::uint8_t> scratch;
    switch (SniffContainer(request.bytes)) {
      case Container::Png: ok = Backend::PngDecode(request, out, scratch); break;
      case Container::Jpeg: ok = Backend::JpegDecode(request, out); break;
      case Container::Unknown: ok = false; break;
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) out = Bitmap{};
  return ok;
}

}  // namespace

Container SniffContainer(std::span<const std::uint8_t> bytes) {
  // The size test comes first so that short input is never read past its end.
  if (bytes.size() >= 8 && std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature)) return Container::Png;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Container::Jpeg;
  return Container::Unknown;
}

bool ReadFrameSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  if (bytes.empty() || bytes.size() > kMaxStreamBytes) return false;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool ok = false;
  switch (SniffContainer(bytes)) {
    case Container::Png: ok = Backend::PngReadSize(bytes, w, h); break;
    case Container::Jpeg: ok = Backend::JpegReadSize(bytes, w, h); break;
    case Container::Unknown: ok = false; break;
  }
  // The back ends write to locals, so the caller sees 0 x 0 on failure whatever they left there.
  if (!ok) return false;
  width = w;
  height = h;
  return true;
}

bool DecodeFrame(std::span<const std::uint8_t> bytes, Bitmap& out) {
  return Decode(Backend::DecodeRequest{bytes, nullptr, kMaxDecodeSide}, out);
}

bool DecodeFrameClipped(std::span<const std::uint8_t> bytes, const PixelRect& clip, Bitmap& out) {
  return Decode(Backend::DecodeRequest{bytes, &clip, kMaxStreamedSide}, out);
}

}  // namespace Platform::Imaging
