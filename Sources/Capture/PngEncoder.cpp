#include "Capture/PngEncoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Capture/Crc32.h"
#include "Capture/ZlibStream.h"

namespace Korvane {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t kMaxChunkLength = 0x7FFFFFFF;  // chunk lengths are limited to 2^31 - 1
constexpr int kFilterTypes = 5;

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// A filtered byte read as signed: v below 128 counts v, else 256 - v.
inline std::uint32_t Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// The Paeth predictor on ints, for the filter loop: ties go to left, then up.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);  // |p - a| with p = a + b - c
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Forms the five filtered versions of one row and returns the type with the smallest sum of
// magnitudes; on equal sums the lower type wins. Each filter is its own simple loop over
// the row (a and c are 0 for the first pixel), which the compiler can vectorise.
int FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes, std::size_t channels,
              std::array<std::vector<std::uint8_t>, kFilterTypes>& candidates) {
  std::uint8_t* none = candidates[0].data();
  std::uint8_t* sub = candidates[1].data();
  std::uint8_t* up = candidates[2].data();
  std::uint8_t* average = candidates[3].data();
  std::uint8_t* paeth = candidates[4].data();
  const std::size_t lead = std::min(channels, rowBytes);
  std::array<std::uint64_t, kFilterTypes> sums{};

  for (std::size_t i = 0; i < rowBytes; ++i) sums[0] += Magnitude(none[i] = row[i]);
  for (std::size_t i = 0; i < lead; ++i) sums[1] += Magnitude(sub[i] = row[i]);
  for (std::size_t i = lead; i < rowBytes; ++i) sums[1] += Magnitude(sub[i] = static_cast<std::uint8_t>(row[i] - row[i - channels]));
  for (std::size_t i = 0; i < rowBytes; ++i) sums[2] += Magnitude(up[i] = static_cast<std::uint8_t>(row[i] - above[i]));
  for (std::size_t i = 0; i < lead; ++i) sums[3] += Magnitude(average[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1)));
  for (std::size_t i = lead; i < rowBytes; ++i) {
    sums[3] += Magnitude(average[i] = static_cast<std::uint8_t>(row[i] - ((row[i - channels] + above[i]) >> 1)));
  }
  // With a = c = 0 the predictor is the byte above.
  for (std::size_t i = 0; i < lead; ++i) sums[4] += Magnitude(paeth[i] = static_cast<std::uint8_t>(row[i] - above[i]));
  for (std::size_t i = lead; i < rowBytes; ++i) {
    const int predicted = Paeth(row[i - channels], above[i], above[i - channels]);
    sums[4] += Magnitude(paeth[i] = static_cast<std::uint8_t>(row[i] - predicted));
  }

  int best = 0;
  for (int type = 1; type < kFilterTypes; ++type) {
    if (sums[static_cast<std::size_t>(type)] < sums[static_cast<std::size_t>(best)]) best = type;
  }
  return best;
}

}  // namespace

std::uint8_t PaethPredictor(std::uint8_t left, std::uint8_t up, std::uint8_t upLeft) {
  const int p = int{left} + int{up} - int{upLeft};
  const int pa = std::abs(p - int{left});
  const int pb = std::abs(p - int{up});
  const int pc = std::abs(p - int{upLeft});
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return up;
  return upLeft;
}

void PngChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeStart = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(out).subspan(typeStart));
  AppendBigEndian32(out, crc);
}

bool EncodePng(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height, std::int32_t channels,
               std::vector<std::uint8_t>& out) {
  out.clear();
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return false;
  const std::uint64_t rowBytes = std::uint64_t(width) * std::uint64_t(channels);
  if (std::uint64_t(pixels.size()) / rowBytes < std::uint64_t(height)) return false;

  // Filtering: each row after its filter type byte; the row above the first is all zeros.
  const std::size_t row = static_cast<std::size_t>(rowBytes);
  const std::size_t rows = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> filtered((row + 1) * rows);
  std::array<std::vector<std::uint8_t>, kFilterTypes> candidates;
  for (auto& candidate : candidates) candidate.resize(row);
  const std::vector<std::uint8_t> zeroRow(row, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* current = pixels.data() + y * row;
    const std::uint8_t* above = y == 0 ? zeroRow.data() : current - row;
    const int type = FilterRow(current, above, row, static_cast<std::size_t>(channels), candidates);
    std::uint8_t* target = filtered.data() + y * (row + 1);
    target[0] = static_cast<std::uint8_t>(type);
    std::memcpy(target + 1, candidates[static_cast<std::size_t>(type)].data(), row);
  }

  std::vector<std::uint8_t> idat;
  ZlibStream(filtered, idat);
  if (idat.size() > kMaxChunkLength) return false;

  out.insert(out.end(), kPngSignature.begin(), kPngSignature.end());

  // IHDR: width, height, bit depth 8, colour type 2 (RGB) or 6 (RGBA), compression 0,
  // filter method 0, no interlace.
  std::vector<std::uint8_t> header;
  AppendBigEndian32(header, static_cast<std::uint32_t>(width));
  AppendBigEndian32(header, static_cast<std::uint32_t>(height));
  header.push_back(8);
  header.push_back(channels == 4 ? 6 : 2);
  header.push_back(0);
  header.push_back(0);
  header.push_back(0);
  PngChunk(out, "IHDR", header);

  PngChunk(out, "IDAT", idat);
  PngChunk(out, "IEND", {});
  return true;
}

bool EncodeRgbPng(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                  std::vector<std::uint8_t>& out) {
  return EncodePng(pixels, width, height, 3, out);
}

}  // namespace Korvane
