/*
 * Shrinks or enlarges bitmaps by area averaging and converts them to Bgr24. Scaling works out once
 * which source columns and rows each output column and row covers, then narrows the source rows it
 * needs and adds them, weighted, to the output row. Both operations refuse a bitmap whose byte
 * count does not match its sides and format, build the result apart and move it to out at the end.
 * They empty out before reading source, so the two must be different bitmaps.
 */
#include "Platform/Imaging/PixelOperations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Platform::Imaging {

namespace {

bool Consistent(const Bitmap& bitmap) {
  const std::uint64_t bytes = BitmapBytes(bitmap.width, bitmap.height, bitmap.format);
  return bytes != 0 && bitmap.pixels.size() == bytes;
}

// The source pixels one output pixel covers along one axis, with the share of each.
struct Span {
  std::size_t first = 0;
  std::vector<float> weights;  // sums to 1
};

// Cuts the source axis into targetSize equal stretches. From 5 to 2 each is 2.5 long: the first
// takes pixels 0, 1 and 2 with weights 0.4, 0.4 and 0.2, the second pixels 2, 3 and 4 with 0.2,
// 0.4 and 0.4. From 2 to 4 each stretch lies within one pixel, which gets weight 1, so enlarging
// by a whole factor repeats pixels.
std::vector<Span> AreaSpans(std::int32_t sourceSize, std::int32_t targetSize) {
  std::vector<Span> spans(static_cast<std::size_t>(targetSize));
  const double scale = double(sourceSize) / double(targetSize);
  for (std::int32_t t = 0; t < targetSize; ++t) {
    const double begin = t * scale;
    // Keeps a rounding error from reaching past the last source pixel.
    const double end = std::min(double(sourceSize), (t + 1) * scale);
    Span& span = spans[static_cast<std::size_t>(t)];
    const auto first = static_cast<std::int32_t>(std::floor(begin));
    const auto last = std::min(sourceSize - 1, static_cast<std::int32_t>(std::ceil(end)) - 1);
    span.first = static_cast<std::size_t>(first);
    for (std::int32_t s = first; s <= std::max(first, last); ++s) {
      const double covered = std::min(end, double(s) + 1.0) - std::max(begin, double(s));
      span.weights.push_back(static_cast<float>(std::max(0.0, covered) / (end - begin)));
    }
  }
  return spans;
}

}  // namespace

bool ScaleFant(const Bitmap& source, std::int32_t width, std::int32_t height, Bitmap& out) {
  out = Bitmap{};
  if (!Consistent(source) || width < 1 || height < 1 || width > kMaxDecodeSide || height > kMaxDecodeSide) return false;
  if (BitmapBytes(width, height, source.format) == 0) return false;

  const std::size_t channels = BytesPerPixel(source.format);
  const std::vector<Span> columns = AreaSpans(source.width, width);
  const std::vector<Span> rows = AreaSpans(source.height, height);
  const std::size_t sourceStride = std::size_t(source.width) * channels;
  const std::size_t targetStride = std::size_t(width) * channels;

  Bitmap scaled;
  scaled.width = width;
  scaled.height = height;
  scaled.format = source.format;
  scaled.pixels.resize(targetStride * std::size_t(height));

  // Each output row: its source rows, weighted, each narrowed to the output width first.
  std::vector<float> narrowed(targetStride);
  // Sums stay in float until the output row is complete, so rounding to 8 bits happens once and
  // not per source row.
  std::vector<float> accumulated(targetStride);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    std::fill(accumulated.begin(), accumulated.end(), 0.0f);
    const Span& rowSpan = rows[y];
    for (std::size_t r = 0; r < rowSpan.weights.size(); ++r) {
      const std::uint8_t* src = source.pixels.data() + (rowSpan.first + r) * sourceStride;
      for (std::size_t x = 0; x < columns.size(); ++x) {
        const Span& columnSpan = columns[x];
        for (std::size_t c = 0; c < channels; ++c) {
          float sum = 0.0f;
          for (std::size_t k = 0; k < columnSpan.weights.size(); ++k) {
            sum += columnSpan.weights[k] * float(src[(columnSpan.first + k) * channels + c]);
          }
          narrowed[x * channels + c] = sum;
        }
      }
      const float weight = rowSpan.weights[r];
      for (std::size_t i = 0; i < targetStride; ++i) accumulated[i] += weight * narrowed[i];
    }
    std::uint8_t* dst = scaled.pixels.data() + y * targetStride;
    for (std::size_t i = 0; i < targetStride; ++i) {
      // Adding 0.5 makes the truncating cast round to nearest: 127.6 becomes 128, and the clamp
      // holds 255.5 at 255.
      dst[i] = static_cast<std::uint8_t>(std::clamp(accumulated[i] + 0.5f, 0.0f, 255.0f));
    }
  }
  out = std::move(scaled);
  return true;
}

bool ConvertToBgr24(const Bitmap& source, Bitmap& out) {
  out = Bitmap{};
  if (!Consistent(source)) return false;
  Bitmap converted;
  converted.width = source.width;
  converted.height = source.height;
  converted.format = PixelFormat::Bgr24;
  if (source.format == PixelFormat::Bgr24) {
    converted.pixels = source.pixels;
  } else {
    const std::size_t pixels = std::size_t(source.width) * std::size_t(source.height);
    const std::size_t step = BytesPerPixel(source.format);
    converted.pixels.resize(pixels * 3);
    const std::uint8_t* src = source.pixels.data();
    std::uint8_t* dst = converted.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i, src += step, dst += 3) {
      if (source.format == PixelFormat::Gray8) {
        dst[0] = dst[1] = dst[2] = src[0];
      } else {
        // Alpha is dropped, not blended with a background, so even a fully transparent pixel shows
        // its stored colour.
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
  }
  out = std::move(converted);
  return true;
}

}  // namespace Platform::Imaging
