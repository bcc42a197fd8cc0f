/*
 * Judges how a model sits in a picture by comparing pixels with a background colour taken from the
 * picture's border. CheckPictureFrame saves and decodes the picture, then hands the pixels to
 * AnalysePictureFrame, which counts border colours in a histogram and scans the rectangle for
 * pixels that differ. IsWellFramed, FrameCheckText and FramingMargin work from the resulting
 * FrameAnalysis alone and need no pixels. Nothing is kept between calls.
 */
#include "Capture/FrameCheck.h"

#include <algorithm>
#include <cstdlib>

#include "Capture/ImageOperations.h"
#include "Platform/OS/CLocaleFormat.h"

namespace Korvane {

namespace {

// Compared with the sum over three channels: differences of 10, 10 and 10 still count as
// background, 10, 10 and 11 do not.
constexpr int kBackgroundTolerance = 30;  // a distance up to this is background

// Dropping the low four bits lets slightly noisy border pixels share a key: blue 0x12, green 0x34,
// red 0x56 gives 0x135.
std::uint16_t ColourKey(const std::uint8_t* pixel) {
  return static_cast<std::uint16_t>(((pixel[0] >> 4) << 8) | (pixel[1] & 0xF0) | (pixel[2] >> 4));
}

}  // namespace

int ColourDistance(const std::uint8_t* p, const std::uint8_t* q) {
  return std::abs(int{p[0]} - int{q[0]}) + std::abs(int{p[1]} - int{q[1]}) + std::abs(int{p[2]} - int{q[2]});
}

void CountBorderColour(BorderHistogram& histogram, const std::uint8_t* pixel) {
  // An existing entry is left alone, so the stored colour stays that of the first pixel under the
  // key. A new entry starts at count 0 and the increment below serves both cases.
  auto [entry, added] = histogram.try_emplace(ColourKey(pixel));
  if (added) std::copy(pixel, pixel + 3, entry->second.first);
  entry->second.count += 1;
}

FrameAnalysis AnalysePictureFrame(std::span<const std::uint8_t> pixels, std::int32_t W, std::int32_t H,
                                  std::int64_t stride, FrameRect rect) {
  FrameAnalysis analysis;
  if (pixels.empty() || W <= 0 || H <= 0 || stride < std::int64_t(W) * 3) return analysis;
  // The last row needs no padding: W 2, H 3 and stride 8 require 2 * 8 + 6 = 22 bytes.
  if (std::uint64_t(pixels.size()) < std::uint64_t(H - 1) * std::uint64_t(stride) + std::uint64_t(W) * 3) return analysis;

  // The origin is clamped first, which keeps W - x and H - y at 1 or more. A negative x moves to 0
  // without shortening the width.
  const std::int32_t x = std::clamp(rect.x, 0, W - 1);
  const std::int32_t y = std::clamp(rect.y, 0, H - 1);
  const std::int32_t w = std::max(1, std::min(rect.width, W - x));
  const std::int32_t h = std::max(1, std::min(rect.height, H - y));
  analysis.width = w;
  analysis.height = h;
  auto at = [&](std::int32_t row, std::int32_t column) {
    return pixels.data() + std::int64_t(y + row) * stride + std::int64_t(x + column) * 3;
  };

  // Border: top and bottom of each column, then left and right of each row (corners twice).
  BorderHistogram histogram;
  for (std::int32_t j = 0; j < w; ++j) {
    CountBorderColour(histogram, at(0, j));
    CountBorderColour(histogram, at(h - 1, j));
  }
  for (std::int32_t i = 0; i < h; ++i) {
    CountBorderColour(histogram, at(i, 0));
    CountBorderColour(histogram, at(i, w - 1));
  }
  // The most frequent key; keys ascend, so among equal counts the lowest stays.
  const BorderColour* background = nullptr;
  // The rectangle is at least 1 x 1, so the histogram has an entry and background is not null
  // after the loop.
  for (const auto& [key, colour] : histogram) {
    if (background == nullptr || colour.count > background->count) background = &colour;
  }

  // The limits start inverted, so the first covered pixel sets all four.
  std::int32_t minX = w;
  std::int32_t maxX = -1;
  std::int32_t minY = h;
  std::int32_t maxY = -1;
  std::int64_t covered = 0;
  for (std::int32_t i = 0; i < h; ++i) {
    // A row whose two ends agree is its own reference (a sky gradient is no object).
    const std::uint8_t* left = at(i, 0);
    const std::uint8_t* reference = ColourDistance(left, at(i, w - 1)) <= kBackgroundTolerance ? left : background->first;
    for (std::int32_t j = 0; j < w; ++j) {
      if (ColourDistance(at(i, j), reference) <= kBackgroundTolerance) continue;
      covered += 1;
      minX = std::min(minX, j);
      maxX = std::max(maxX, j);
      minY = std::min(minY, i);
      maxY = std::max(maxY, i);
    }
  }

  analysis.covered = covered;
  analysis.share = double(covered) / (double(w) * double(h));
  if (covered > 0) {
    analysis.minX = minX;
    analysis.minY = minY;
    analysis.maxX = maxX;
    analysis.maxY = maxY;
    // Both ends are inclusive, hence the + 1: columns 10 to 59 of 100 give 0.5.
    analysis.spanX = double(maxX - minX + 1) / w;
    analysis.spanY = double(maxY - minY + 1) / h;
    // One pixel of slack on each side: with w = 100, a box from column 1 to 98 counts as cut off.
    // Touching a single side does not.
    analysis.cutOff = (minX <= 1 && maxX >= w - 2) || (minY <= 1 && maxY >= h - 2);
  }
  return analysis;
}

FramedPicture CheckPictureFrame(const ViewPictureSave& savePicture) {
  FramedPicture picture;
  // An empty savePicture gives ok = false with no error text. After a failed decode ok stays true
  // and analysed false, so callers must test both.
  picture.ok = savePicture && savePicture(false, picture.bytes, picture.error);
  if (!picture.ok) return picture;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
  if (!DecodeToPixels(picture.bytes, width, height, pixels)) {
    picture.error = "the picture could not be decoded for the frame check";
    return picture;
  }
  picture.analysis = AnalysePictureFrame(pixels, width, height, std::int64_t(width) * 3, FrameRect{0, 0, width, height});
  picture.analysed = true;
  return picture;
}

bool IsWellFramed(const FrameAnalysis& analysis) {
  // Either span is enough, so a tall, narrow model passes.
  return analysis.covered > 0 && analysis.share >= 0.001 && (analysis.spanX >= 0.25 || analysis.spanY >= 0.25);
}

std::string FrameCheckText(const FrameAnalysis& a) {
  // In the C locale whatever the host set: the text goes to the backend. At most 159 bytes.
  std::string text = Platform::OS::FormatCLocale("share %.4f, span %.3f x %.3f, box (%d,%d)-(%d,%d) of %dx%d%s", a.share,
                                                 a.spanX, a.spanY, a.minX, a.minY, a.maxX, a.maxY, a.width, a.height,
                                                 a.cutOff ? ", cut off" : "");
  if (text.size() > 159) text.resize(159);
  return text;
}

// The order of cases matters: an empty picture has zero spans, and a cut-off one must widen even
// if little is covered. Otherwise a larger span of 0.14 gives 0.14 / 0.7 = 0.2, narrowing the cone
// to a fifth; the factor never drops below 0.02.
FramingDecision FramingMargin(const FrameAnalysis& analysis, double tangent) {
  if (IsWellFramed(analysis) && !analysis.cutOff) return FramingDecision{true, tangent};
  double factor = 0.0;
  if (analysis.covered <= 0) {
    factor = 4.0;  // nothing in the picture: widen a lot
  } else if (analysis.cutOff) {
    factor = 2.0;
  } else {
    // Too small: aim for the model to span 70 % of the picture.
    factor = std::max(0.02, std::max(0.001, std::max(analysis.spanX, analysis.spanY)) / 0.7);
  }
  return FramingDecision{false, factor * tangent};
}

}  // namespace Korvane
