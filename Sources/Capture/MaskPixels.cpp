/*
 * Turns a pair of captures into flat colours on packed 3-byte pixels and measures the result.
 * ComposeMask divides one capture by the other and lets FillRowGaps close the undecided pixels of
 * each row; MapToPalette then snaps that buffer in place to exact palette colours or white.
 * UpscaleNearest copies whole pixels, so enlarging brings in no blended colours, and
 * DarkPixelShare counts what is not background. The functions share no state beyond the buffers
 * handed to them, and each exported one checks the buffer size before it indexes.
 */
#include "Capture/MaskPixels.h"

#include "Capture/MaskPalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Korvane {
namespace {

// Each side is widened before multiplying, because 40000 x 40000 x 3 is 4.8 billion and does not
// fit 32 bits. Callers rule out negative sides first, as the cast would turn them into huge
// counts.
std::uint64_t PixelBytes(std::int32_t width, std::int32_t height) {
  return std::uint64_t(width) * std::uint64_t(height) * 3;
}

// Pixels that were not decided take the colour of the nearest decided pixel in their row,
// looking left first, then right.
void FillRowGaps(std::uint8_t* row, std::uint8_t* covered, std::size_t width) {
  std::ptrdiff_t last = -1;
  for (std::size_t x = 0; x < width; ++x) {
    if (covered[x]) {
      last = std::ptrdiff_t(x);
    } else if (last >= 0) {
      std::memcpy(row + x * 3, row + std::size_t(last) * 3, 3);
      covered[x] = 1;
    }
  }
  // After the first pass only pixels left of the first decided one are still open. With decided
  // flags 0 0 1 0 1, the first pass fills index 3 from 2, and this one fills 1 and 0 from 2.
  last = -1;
  for (std::size_t x = width; x-- > 0;) {
    if (covered[x]) {
      last = std::ptrdiff_t(x);
    } else if (last >= 0) {
      std::memcpy(row + x * 3, row + std::size_t(last) * 3, 3);
      covered[x] = 1;
    }
  }
}

}  // namespace

bool ComposeMask(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::int32_t width,
                 std::int32_t height, std::int32_t threshold, std::vector<std::uint8_t>& out) {
  if (width <= 0 || height <= 0) return false;
  const std::uint64_t bytes = PixelBytes(width, height);
  if (a.size() != bytes || b.size() != bytes) return false;
  // The output must not own the memory behind a or b, since it is overwritten here before they are
  // read.
  out.assign(bytes, 255);
  const std::size_t w = std::size_t(width);
  std::vector<std::uint8_t> covered(w);
  for (std::size_t y = 0; y < std::size_t(height); ++y) {
    std::fill(covered.begin(), covered.end(), 0);
    std::uint8_t* row = out.data() + y * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = (y * w + x) * 3;
      // A very dark divisor makes the ratio coarse: with b at 2, one step in a moves the result by
      // about 127. Such pixels are left to the row fill.
      if (std::max({b[at], b[at + 1], b[at + 2]}) < threshold) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        // Shading common to both captures cancels: a = 60 over b = 120 gives 127.5, stored as 128.
        // Where a is brighter than b the ratio passes 255, hence the clamp.
        const double ratio = b[at + k] == 0 ? 0.0 : a[at + k] * 255.0 / b[at + k];
        row[x * 3 + k] = static_cast<std::uint8_t>(std::clamp(std::lround(ratio), 0L, 255L));
      }
      covered[x] = 1;
    }
    FillRowGaps(row, covered.data(), w);
  }
  return true;
}

void MapToPalette(std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                  const std::vector<bool>& used, std::int32_t threshold, std::int32_t maxError) {
  if (pixels.empty() || width <= 0 || height <= 0 || used.size() != std::size_t(RatioMask::kPaletteSize)) return;
  const std::uint64_t bytes = PixelBytes(width, height);
  if (pixels.size() < bytes) return;
  std::vector<RatioMask::Rgb> palette(static_cast<std::size_t>(RatioMask::kPaletteSize));
  for (std::int32_t i = 0; i < RatioMask::kPaletteSize; ++i) palette[std::size_t(i)] = RatioMask::PaletteColour(i);
  for (std::size_t at = 0; at < bytes; at += 3) {
    std::uint8_t* p = pixels.data() + at;
    if (p[0] >= threshold && p[1] >= threshold && p[2] >= threshold) {
      std::memset(p, 255, 3);
      continue;
    }
    const RatioMask::PaletteMatch match = RatioMask::NearestPaletteIndex(p[0], p[1], p[2]);
    // Only the single nearest entry is tested. If that index is unused the pixel turns white, even
    // when a used colour is just slightly farther away.
    if (used[std::size_t(match.index)] && (maxError < 0 || match.error <= maxError)) {
      std::memcpy(p, palette[std::size_t(match.index)].data(), 3);
    } else {
      std::memset(p, 255, 3);
    }
  }
}

bool UpscaleNearest(std::span<const std::uint8_t> source, std::int32_t width, std::int32_t height,
                    std::int32_t outWidth, std::int32_t outHeight, std::vector<std::uint8_t>& out) {
  out.clear();
  if (width < 1 || height < 1 || outWidth < 1 || outHeight < 1 || source.size() != PixelBytes(width, height)) {
    return false;
  }
  out.resize(PixelBytes(outWidth, outHeight));
  // Pixel-centre sampling: output x takes source min((2x + 1) * w / (2W), w - 1).
  const auto sample = [](std::int64_t at, std::int64_t from, std::int64_t to) {
    // Enlarging 2 pixels to 6 gives source indexes 0, 0, 0, 1, 1, 1.
    return std::size_t(std::min((2 * at + 1) * from / (2 * to), from - 1));
  };
  // The column lookup is the same for every row, so its divisions are done once per output column.
  std::vector<std::size_t> column(static_cast<std::size_t>(outWidth));
  for (std::int64_t x = 0; x < outWidth; ++x) column[std::size_t(x)] = sample(x, width, outWidth);
  for (std::int64_t y = 0; y < outHeight; ++y) {
    const std::uint8_t* from = source.data() + sample(y, height, outHeight) * std::size_t(width) * 3;
    std::uint8_t* to = out.data() + std::size_t(y) * std::size_t(outWidth) * 3;
    for (std::size_t x = 0; x < std::size_t(outWidth); ++x) std::memcpy(to + x * 3, from + column[x] * 3, 3);
  }
  return true;
}

double DarkPixelShare(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                      std::int32_t threshold) {
  if (width <= 0 || height <= 0 || pixels.size() < PixelBytes(width, height)) return 0.0;
  const std::uint64_t bytes = PixelBytes(width, height);
  std::uint64_t dark = 0;
  for (std::uint64_t at = 0; at < bytes; at += 3) {
    // The exact opposite of the background test in MapToPalette: at threshold 250, (255, 255, 0)
    // counts and (250, 250, 250) does not.
    if (pixels[at] < threshold || pixels[at + 1] < threshold || pixels[at + 2] < threshold) ++dark;
  }
  return double(dark) / (double(width) * double(height));
}

}  // namespace Korvane
