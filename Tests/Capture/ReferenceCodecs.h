#pragma once
// The reference libraries the tests hold the add-on's codecs against, and small picture
// builders. Test-only: the add-on itself never includes these libraries.

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::Testing {

using Bytes = std::vector<std::uint8_t>;

// zlib's inflate of a whole zlib stream; false on any error or trailing garbage.
bool ZlibInflate(const Bytes& stream, Bytes& out);
std::uint32_t ZlibCrc32(const Bytes& data);
std::uint32_t ZlibAdler32(const Bytes& data);

// A PNG decoded by libpng with no transformations: 8-bit samples in file order.
struct DecodedPng {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = -1;
  int channels = 0;
  Bytes pixels;  // rows top to bottom, width * channels bytes each
};
DecodedPng LibpngDecode(const Bytes& png);

// The filter-type byte of every row, from the PNG's (single) IDAT inflated with zlib.
bool PngRowFilters(const Bytes& png, std::uint32_t rowBytes, std::vector<int>& filters);

// Runs pngfix on the file; true when it reports no problem (exit status 0). Skipped (true,
// with a note) when pngfix is not installed.
bool PngfixAccepts(const Bytes& png, std::string& report);

// libpng encoders for test inputs: 8-bit RGB/RGBA/grey(+alpha)/palette, or 16-bit RGB.
Bytes LibpngEncode(const Bytes& samples, std::uint32_t width, std::uint32_t height, int colourType, int bitDepth,
                   bool interlaced = false, const Bytes& palette = {}, const Bytes& transparency = {});

// libjpeg-turbo: RGB (or grey when channels is 1) to JPEG, optionally progressive.
Bytes LibjpegEncode(const Bytes& samples, int width, int height, int channels, int quality, bool progressive = false);
struct DecodedJpeg {
  bool ok = false;
  int width = 0;
  int height = 0;
  Bytes rgb;
};
DecodedJpeg LibjpegDecode(const Bytes& jpeg);

// One token of a fixed-Huffman deflate block: a literal (distance 0) or a match.
struct DeflateToken {
  int literalOrLength = 0;
  int distance = 0;
  bool operator==(const DeflateToken&) const = default;
};
// Decodes a stream of exactly one final fixed-Huffman block into its tokens; false when the
// stream is anything else or has bytes after the block.
bool FixedBlockTokens(const Bytes& deflate, std::vector<DeflateToken>& tokens);

// Deterministic pseudo-random bytes.
Bytes NoiseBytes(std::size_t count, std::uint32_t seed);

}  // namespace Korvane::Testing
