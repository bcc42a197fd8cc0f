#pragma once
// The frame check of a 3D picture: find the background from the picture's border, measure
// the region that differs from it, and judge whether the model is in the picture, large
// enough and not cut off. Works on decoded 24-bit pixels; main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Korvane {

struct FrameAnalysis {
  std::int32_t width = 0;   // the analysed rectangle, pixels
  std::int32_t height = 0;
  std::int64_t covered = 0;  // pixels that differ from the background
  double share = 0.0;        // covered / (width * height)
  double spanX = 0.0;        // width and height of the covered box as shares; 0 when nothing is covered
  double spanY = 0.0;
  std::int32_t minX = 0;  // covered box in rectangle coordinates; (0,0)-(-1,-1) when nothing is covered
  std::int32_t minY = 0;
  std::int32_t maxX = -1;
  std::int32_t maxY = -1;
  bool cutOff = false;  // the box touches both left and right, or both top and bottom
};

struct [[nodiscard]] FramedPicture {
  bool ok = false;        // the picture was saved
  bool analysed = false;  // the picture was decoded and measured
  std::vector<std::uint8_t> bytes;  // the saved PNG file
  std::string error;      // the save or decode failure
  FrameAnalysis analysis;
};

struct FrameRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The host's save of the current window's picture (directSave, bytes, error) -> saved.
using ViewPictureSave = std::function<bool(bool directSave, std::vector<std::uint8_t>& bytes, std::string& error)>;

// Saves the current 3D picture through savePicture (not a direct save), decodes it and
// measures the whole of it.
FramedPicture CheckPictureFrame(const ViewPictureSave& savePicture);

// pixels: 24-bit blue, green, red, rows top to bottom `stride` bytes apart. The default
// analysis when pixels are missing or too few for the picture, W or H is not positive, or
// stride < W * 3. The rectangle is clamped into the picture (at least 1 x 1).
FrameAnalysis AnalysePictureFrame(std::span<const std::uint8_t> pixels, std::int32_t W, std::int32_t H,
                                  std::int64_t stride, FrameRect rect);

// |dB| + |dG| + |dR| of two pixels.
int ColourDistance(const std::uint8_t* p, const std::uint8_t* q);

// Border colours by their 12-bit key (the upper four bits of blue, green, red), each with its
// count and the first pixel counted under it.
struct BorderColour {
  std::int64_t count = 0;
  std::uint8_t first[3] = {0, 0, 0};
};
using BorderHistogram = std::map<std::uint16_t, BorderColour>;

void CountBorderColour(BorderHistogram& histogram, const std::uint8_t* pixel);

// Something is covered, at least 0.1 % of the picture, spanning a quarter of it either way.
bool IsWellFramed(const FrameAnalysis& analysis);

// "share %.4f, span %.3f x %.3f, box (%d,%d)-(%d,%d) of %dx%d" and ", cut off" when cut off.
std::string FrameCheckText(const FrameAnalysis& analysis);

// The own camera's correction between pictures: accept the tangent of the half view cone
// when the picture is well framed and not cut off, else scale it.
struct FramingDecision {
  bool accepted = false;
  double tangent = 0.0;
};
FramingDecision FramingMargin(const FrameAnalysis& analysis, double tangent);

}  // namespace Korvane
