#pragma once
// The safe frame: the largest centred rectangle of the render aspect inside a captured
// picture, and the crops of a JPEG and of an RGB buffer to it (so a mask stays aligned with
// its picture pixel for pixel). Main thread in practice; nothing is logged.

#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

struct SafeFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool changed = false;  // false: the rectangle is the whole picture (or the inputs were unusable)
};

// The centred aw:ah rectangle inside width x height, rounded to whole pixels (halves up),
// never below 1 x 1. All zero and unchanged when any input is 0 or negative.
SafeFrame SafeFrameRect(std::int32_t width, std::int32_t height, std::int32_t aw, std::int32_t ah);

// Clears out; decodes only the rectangle of the picture and encodes it as a JPEG at
// quality 0.85. False (out empty) for empty input, a rectangle that does not lie inside the
// picture, or any decode or encode failure.
[[nodiscard]] bool CropJpegToRect(std::span<const std::uint8_t> jpeg, std::int32_t x, std::int32_t y,
                                  std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& out);

// Crops a width x height RGB buffer (3 bytes a pixel, no row gaps) to the frame. True when
// the frame is unchanged (nothing touched) or the crop was made; false, nothing changed,
// when the frame does not lie inside the buffer or the buffer is too short.
[[nodiscard]] bool CropRgbInPlace(std::vector<std::uint8_t>& rgb, std::int32_t& width, std::int32_t& height,
                                  const SafeFrame& frame);

}  // namespace Korvane
