// Fuzzes the two readers of outside picture bytes: the BMP reader and the JPEG size probe.
// Inputs are fed raw, and also behind a synthesised bitmap header or a start-of-image, so the
// fuzzer reaches the row and marker logic without learning the headers first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Capture/BmpReader.h"
#include "Capture/JpegProbe.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ReadBmp(const std::vector<std::uint8_t>& bytes) {
  std::int32_t width = -1;
  std::int32_t height = -1;
  std::vector<std::uint8_t> rgb;
  if (Korvane::DecodeBmp(bytes, width, height, rgb)) {
    Check(width > 0 && height > 0 && width <= 100000 && height <= 100000);
    Check(rgb.size() == std::size_t(width) * std::size_t(height) * 3);
    Check(rgb.size() <= bytes.size());  // never more pixels than the file can hold
  } else {
    Check(width == 0 && height == 0 && rgb.empty());
  }
}

void ProbeJpeg(const std::vector<std::uint8_t>& bytes) {
  std::int32_t width = -1;
  std::int32_t height = -1;
  if (Korvane::ProbeJpegSize(bytes, width, height)) {
    Check(width >= 0 && width <= 65535 && height >= 0 && height <= 65535);
  } else {
    Check(width == 0 && height == 0);
  }
}

void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 66-byte BMP header whose fields come from the first 16 input bytes, in the ranges the
// reader tells apart; the rest of the input follows as pixel data.
std::vector<std::uint8_t> WithBmpHeader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t f[16] = {};
  std::memcpy(f, data, size < 16 ? size : 16);
  std::vector<std::uint8_t> b(66, 0);
  b[0] = 'B';
  b[1] = 'M';
  const std::uint32_t headerSize = (f[0] & 1) ? 40 : 36u + f[1];
  PutLe32(b, 10, 14 + headerSize + (f[2] & 15));
  PutLe32(b, 14, headerSize);
  PutLe32(b, 18, std::uint32_t(std::int32_t(std::int16_t(f[3] | (f[4] << 8)))));
  PutLe32(b, 22, std::uint32_t(std::int32_t(std::int16_t(f[5] | (f[6] << 8)))));
  static const std::uint16_t kDepths[] = {24, 32, 16, 8};
  b[28] = static_cast<std::uint8_t>(kDepths[f[7] & 3]);
  PutLe32(b, 30, (f[8] & 1) ? 3 : (f[8] >> 6));
  PutLe32(b, 54, (f[9] & 1) ? 0x00FF0000u : std::uint32_t(f[10]) << (8 * (f[9] >> 6)));
  PutLe32(b, 58, (f[11] & 1) ? 0x0000FF00u : std::uint32_t(f[12]));
  PutLe32(b, 62, (f[13] & 1) ? 0x000000FFu : std::uint32_t(f[14]) << 16);
  if (size > 16) b.insert(b.end(), data + 16, data + size);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> raw(data, data + size);
  ReadBmp(raw);
  ProbeJpeg(raw);

  ReadBmp(WithBmpHeader(data, size));

  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8};
  jpeg.insert(jpeg.end(), data, data + size);
  ProbeJpeg(jpeg);
  return 0;
}
