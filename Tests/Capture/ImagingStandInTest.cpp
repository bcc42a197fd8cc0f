/*
 * Decodes and encodes small pictures through the imaging interface and compares the results byte
 * by byte with values worked out by hand. Input files come from libpng and libjpeg, so the decoder
 * is not judged by the encoder beside it. The refusal cases also check what is left in the output
 * after a failed call.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <limits>

#include "Platform/Imaging/ImageDecoder.h"
#include "Platform/Imaging/ImageEncoder.h"
#include "ReferenceCodecs.h"

namespace Platform::Imaging {
namespace {

using Korvane::Testing::Bytes;

// Pixel (x, y) = R x, G y, B 7 in file order.
Bytes Pattern(std::uint32_t width, std::uint32_t height) {
  Bytes rgb;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) rgb.insert(rgb.end(), {std::uint8_t(x), std::uint8_t(y), 7});
  }
  return rgb;
}

TEST(ImagingStandIn, ClippedDecodeOfPngReadsOnlyTheRectangle) {
  const Bytes rgb = Pattern(20, 12);
  for (const bool interlaced : {false, true}) {
    const Bytes png = Korvane::Testing::LibpngEncode(rgb, 20, 12, PNG_COLOR_TYPE_RGB, 8, interlaced);
    Bitmap clipped;
    ASSERT_TRUE(DecodeFrameClipped(png, PixelRect{5, 3, 4, 2}, clipped)) << interlaced;
    EXPECT_EQ(clipped.width, 4);
    EXPECT_EQ(clipped.height, 2);
    EXPECT_EQ(clipped.format, PixelFormat::Bgr24);
    // Columns 5 to 8 of rows 3 and 4, in blue, green, red order: pixel (5, 3) is 7, 3, 5.
    EXPECT_EQ(clipped.pixels, (Bytes{7, 3, 5, 7, 3, 6, 7, 3, 7, 7, 3, 8, 7, 4, 5, 7, 4, 6, 7, 4, 7, 7, 4, 8}));
    // In the 20 x 12 picture the first ends at column 21, the second at row 13, the third starts
    // at -1 and the last has no width.
    for (const PixelRect outside : {PixelRect{17, 0, 4, 1}, PixelRect{0, 11, 1, 2}, PixelRect{-1, 0, 1, 1},
                                    PixelRect{0, 0, 0, 1}}) {
      EXPECT_FALSE(DecodeFrameClipped(png, outside, clipped));
      EXPECT_TRUE(clipped.pixels.empty());
    }
  }
}

TEST(ImagingStandIn, GreyJpegDecodesAsGrey) {
  const Bytes grey = Korvane::Testing::LibjpegEncode(Bytes(16 * 16, 77), 16, 16, 1, 95);
  Bitmap frame;
  ASSERT_TRUE(DecodeFrame(grey, frame));
  EXPECT_EQ(frame.format, PixelFormat::Gray8);
  EXPECT_EQ(frame.pixels.size(), 256u);
  EXPECT_NEAR(frame.pixels[100], 77, 2);
}

TEST(ImagingStandIn, EncoderRefusesWhatItCannotWrite) {
  Bitmap image;
  image.width = 2;
  image.height = 1;
  image.pixels = {1, 2, 3, 4, 5, 6};
  Bytes out{1};
  EXPECT_TRUE(EncodeBgr24(image, Container::Png, 0.0f, out));
  EXPECT_FALSE(EncodeBgr24(image, Container::Unknown, 0.5f, out));
  // The PNG from the successful call was still in the buffer, so a refusal has to clear it.
  EXPECT_TRUE(out.empty());
  // NaN fails both quality < 0 and quality > 1, so it needs a test that it does not slip through.
  for (const float quality : {-0.1f, 1.01f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(EncodeBgr24(image, Container::Jpeg, quality, out));
  }
  // Five bytes are left where 2 x 1 pixels need six.
  image.pixels.pop_back();
  EXPECT_FALSE(EncodeBgr24(image, Container::Png, 0.5f, out));
  int q = 0;
  ASSERT_TRUE(JpegQualityFromUnit(0.85f, q));
  EXPECT_EQ(q, 85);
}

}  // namespace
}  // namespace Platform::Imaging
