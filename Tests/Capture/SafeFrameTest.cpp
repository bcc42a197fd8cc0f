/*
 * Checks the safe-frame geometry and the two crops that apply it, one on raw RGB in place and one
 * from JPEG to JPEG. Expected frames are written out by hand, and cropped JPEGs are decoded again
 * with libjpeg to look at their size and colours. Refusals are tested as closely as successes: a
 * refused RGB crop must leave the size of its buffer and its dimensions alone, while a refused
 * JPEG crop must empty its output.
 */
#include <gtest/gtest.h>

#include "Capture/SafeFrame.h"
#include "ReferenceCodecs.h"

namespace Korvane {
namespace {

using Testing::Bytes;

TEST(SafeFrameRect, LargestCentredRectangleOfTheAspect) {
  struct Case {
    std::int32_t W, H, aw, ah;
    SafeFrame expected;
  };
  // The expected frames hold x, y, width, height and changed. Sizes round to nearest and offsets
  // round down: 1000 x 1000 at 16:9 needs 562.5 rows, so 563, and (1000 - 563) / 2 = 218.5 becomes
  // 218.
  const std::vector<Case> cases = {
      {1920, 1080, 4, 3, {240, 0, 1440, 1080, true}},
      {1920, 1080, 16, 9, {0, 0, 1920, 1080, false}},
      {1000, 1000, 16, 9, {0, 218, 1000, 563, true}},
      {1600, 1200, 9, 16, {462, 0, 675, 1200, true}},
      {1921, 1080, 16, 9, {0, 0, 1920, 1080, true}},  // one column dropped on the right
      {3, 1, 1, 1000, {1, 0, 1, 1, true}},            // never narrower than one pixel
      {1, 3, 1000, 1, {0, 1, 1, 1, true}},
      {2147483647, 2147483647, 2147483647, 1, {0, 1073741823, 2147483647, 1, true}},  // 64-bit products
      {2147483647, 100, 1, 2147483647, {1073741823, 0, 1, 100, true}},
  };
  for (const Case& c : cases) {
    const SafeFrame f = SafeFrameRect(c.W, c.H, c.aw, c.ah);
    EXPECT_EQ(f.x, c.expected.x) << c.W << "x" << c.H << " " << c.aw << ":" << c.ah;
    EXPECT_EQ(f.y, c.expected.y) << c.W << "x" << c.H << " " << c.aw << ":" << c.ah;
    EXPECT_EQ(f.width, c.expected.width) << c.W << "x" << c.H << " " << c.aw << ":" << c.ah;
    EXPECT_EQ(f.height, c.expected.height) << c.W << "x" << c.H << " " << c.aw << ":" << c.ah;
    EXPECT_EQ(f.changed, c.expected.changed) << c.W << "x" << c.H << " " << c.aw << ":" << c.ah;
  }
  // A zero or negative size or aspect must give an all-zero frame that is not marked as changed.
  for (const auto& [W, H, aw, ah] : std::vector<std::array<std::int32_t, 4>>{
           {0, 1080, 16, 9}, {1920, 0, 16, 9}, {1920, 1080, 0, 9}, {1920, 1080, 16, 0}, {-1920, 1080, 16, 9},
           {1920, 1080, -16, 9}}) {
    const SafeFrame f = SafeFrameRect(W, H, aw, ah);
    // The OR is zero only when all four fields are zero.
    EXPECT_EQ(f.x | f.y | f.width | f.height, 0);
    EXPECT_FALSE(f.changed);
  }
}

// 4 x 3 picture, pixel (x, y) = (x, y, 9).
Bytes SmallRgb() {
  Bytes rgb;
  // Byte-sized counters, because int variables in the braces below would be a narrowing error.
  for (std::uint8_t y = 0; y < 3; ++y) {
    for (std::uint8_t x = 0; x < 4; ++x) rgb.insert(rgb.end(), {x, y, 9});
  }
  return rgb;
}

TEST(CropRgbInPlace, CopiesTheRowsOfTheFrame) {
  Bytes rgb = SmallRgb();
  std::int32_t width = 4;
  std::int32_t height = 3;
  ASSERT_TRUE(CropRgbInPlace(rgb, width, height, SafeFrame{1, 1, 2, 2, true}));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  // Pixels (1, 1) and (2, 1), then (1, 2) and (2, 2). Comparing the whole vector also proves that
  // the buffer shrank from 36 bytes to 12.
  EXPECT_EQ(rgb, (Bytes{1, 1, 9, 2, 1, 9, 1, 2, 9, 2, 2, 9}));
}

TEST(CropRgbInPlace, UnchangedFrameTouchesNothing) {
  Bytes rgb = {1, 2};  // even a short buffer: nothing is read
  std::int32_t width = 4;
  std::int32_t height = 3;
  // The frame would be a valid 1 x 1 crop, so only its changed flag can keep the picture as it is.
  EXPECT_TRUE(CropRgbInPlace(rgb, width, height, SafeFrame{1, 1, 1, 1, false}));
  EXPECT_EQ(rgb, (Bytes{1, 2}));
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
}

TEST(CropRgbInPlace, RefusesFramesOutsideTheBuffer) {
  const Bytes original = SmallRgb();
  // bytes is how much of the 36-byte picture the call receives, so the last case can be one byte
  // short while its frame is valid.
  struct Case {
    const char* name;
    SafeFrame frame;
    std::int32_t width;
    std::int32_t height;
    std::size_t bytes;
  };
  // For the 32-bit case, 2147483647 + 2 in 32 bits would wrap to a negative number and slip past a
  // plain comparison with the width.
  const std::vector<Case> cases = {
      {"past the right edge", {3, 0, 2, 1, true}, 4, 3, original.size()},
      {"past the bottom", {0, 2, 1, 2, true}, 4, 3, original.size()},
      {"negative x", {-1, 0, 1, 1, true}, 4, 3, original.size()},
      {"negative y", {0, -1, 1, 1, true}, 4, 3, original.size()},
      {"zero width", {0, 0, 0, 1, true}, 4, 3, original.size()},
      {"zero height", {0, 0, 1, 0, true}, 4, 3, original.size()},
      {"x + width beyond 32 bits", {2147483647, 0, 2, 1, true}, 4, 3, original.size()},
      {"empty picture", {0, 0, 1, 1, true}, 0, 3, original.size()},
      {"buffer too short", {0, 0, 1, 1, true}, 4, 3, original.size() - 1},
  };
  for (const Case& c : cases) {
    Bytes rgb(original.begin(), original.begin() + long(c.bytes));
    std::int32_t width = c.width;
    std::int32_t height = c.height;
    EXPECT_FALSE(CropRgbInPlace(rgb, width, height, c.frame)) << c.name;
    // A refusal must come before anything is resized or either dimension is updated.
    EXPECT_EQ(rgb.size(), c.bytes) << c.name;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
}

// 64 x 48 JPEG: left half red, right half blue.
Bytes TwoColourJpeg(bool progressive = false) {
  Bytes rgb;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The colour edge at 32 is a multiple of 16, so no compressed block mixes red and blue, even
      // with halved colour resolution.
      if (x < 32) {
        rgb.insert(rgb.end(), {220, 20, 20});
      } else {
        rgb.insert(rgb.end(), {20, 20, 220});
      }
    }
  }
  return Testing::LibjpegEncode(rgb, 64, 48, 3, 95, progressive);
}

TEST(CropJpegToRect, EncodesOnlyTheRectangle) {
  // Both scan layouts go through the same checks, since the input may be either.
  for (const bool progressive : {false, true}) {
    const Bytes jpeg = TwoColourJpeg(progressive);
    // Starts non-empty: a leftover byte in front of the new JPEG would make the decode below fail.
    Bytes out{1};
    // Columns 40 to 56 lie wholly in the blue half. The 5 and the 17 are not multiples of 8, so
    // the rectangle does not line up with the JPEG blocks.
    ASSERT_TRUE(CropJpegToRect(jpeg, 40, 5, 17, 30, out));
    const Testing::DecodedJpeg decoded = Testing::LibjpegDecode(out);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 17);
    EXPECT_EQ(decoded.height, 30);
    // All of it from the blue half.
    for (std::size_t i = 0; i < decoded.rgb.size(); i += 3) {
      // The source has red 20 and blue 220; the wide limits leave room for the loss of two
      // encodings.
      EXPECT_LT(decoded.rgb[i], 60);
      EXPECT_GT(decoded.rgb[i + 2], 180);
    }
    // The whole picture is a valid rectangle too; so is the last pixel.
    ASSERT_TRUE(CropJpegToRect(jpeg, 0, 0, 64, 48, out));
    EXPECT_EQ(Testing::LibjpegDecode(out).width, 64);
    // 63 + 1 and 47 + 1 meet the picture's limits of 64 and 48 exactly, which guards against an
    // off-by-one refusal.
    ASSERT_TRUE(CropJpegToRect(jpeg, 63, 47, 1, 1, out));
    EXPECT_EQ(Testing::LibjpegDecode(out).height, 1);
  }
}

TEST(CropJpegToRect, RefusesRectanglesOutsideThePicture) {
  const Bytes jpeg = TwoColourJpeg();
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t x, y, w, h;
  };
  // The edge cases miss by a single pixel: 60 + 5 = 65 against 64, and 40 + 9 = 49 against 48. The
  // last three use a rectangle that would fit, so the bytes themselves must cause the refusal; 150
  // bytes end within the JPEG's headers.
  const std::vector<Case> cases = {
      {"past the right edge", jpeg, 60, 0, 5, 10},
      {"past the bottom", jpeg, 0, 40, 10, 9},
      {"negative x", jpeg, -1, 0, 10, 10},
      {"negative y", jpeg, 0, -1, 10, 10},
      {"zero width", jpeg, 0, 0, 0, 10},
      {"zero height", jpeg, 0, 0, 10, 0},
      {"x + width beyond 32 bits", jpeg, 2147483647, 0, 2, 1},
      {"no bytes", {}, 0, 0, 1, 1},
      {"not a picture", Bytes(300, 0xAB), 0, 0, 1, 1},
      {"truncated", Bytes(jpeg.begin(), jpeg.begin() + 150), 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that an empty out proves it was cleared and not merely left untouched.
    Bytes out{1, 2, 3};
    EXPECT_FALSE(CropJpegToRect(c.bytes, c.x, c.y, c.w, c.h, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

}  // namespace
}  // namespace Korvane
