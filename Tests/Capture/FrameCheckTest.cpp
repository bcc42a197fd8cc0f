/*
 * Measures how much of a picture an object covers and what follows for the camera.
 * AnalysePictureFrame compares pixels with a background colour and yields the covered count,
 * share, spans, box and cut-off flag; IsWellFramed, FramingMargin and FrameCheckText then work
 * from that analysis alone. CheckPictureFrame runs the chain from a save callback through decoding
 * to the analysis. Most pictures here are drawn in memory as B, G, R bytes, so the expected counts
 * can be worked out by hand.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "Capture/FrameCheck.h"
#include "ReferenceCodecs.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

namespace Korvane {
namespace {

using Testing::Bytes;

// A W x H picture of 24-bit B, G, R pixels, filled with one colour.
struct Picture {
  std::int32_t width;
  std::int32_t height;
  Bytes pixels;

  Picture(std::int32_t w, std::int32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r)
      : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 3) {
    Fill(0, 0, w, h, b, g, r);
  }
  // Does not clip: the rectangle must lie inside the picture, since Set writes wherever it is
  // told.
  void Fill(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::uint8_t b, std::uint8_t g,
            std::uint8_t r) {
    for (std::int32_t y = y0; y < y0 + h; ++y) {
      for (std::int32_t x = x0; x < x0 + w; ++x) Set(x, y, b, g, r);
    }
  }
  void Set(std::int32_t x, std::int32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  FrameAnalysis Analyse() const {
    // The rows have no padding, so the stride is width * 3, and the rectangle is the whole
    // picture.
    return AnalysePictureFrame(pixels, width, height, std::int64_t(width) * 3, FrameRect{0, 0, width, height});
  }
};

TEST(FrameCheck, UniformWhitePictureIsEmpty) {
  const FrameAnalysis a = Picture(40, 30, 255, 255, 255).Analyse();
  EXPECT_EQ(a.width, 40);
  EXPECT_EQ(a.height, 30);
  EXPECT_EQ(a.covered, 0);
  EXPECT_EQ(a.share, 0.0);
  EXPECT_FALSE(a.cutOff);
  EXPECT_FALSE(IsWellFramed(a));
  EXPECT_EQ(FrameCheckText(a), "share 0.0000, span 0.000 x 0.000, box (0,0)-(-1,-1) of 40x30");
  const FramingDecision d = FramingMargin(a, 0.5);
  EXPECT_FALSE(d.accepted);
  // With nothing covered there is no span to work from, so the tangent is made four times as wide:
  // 0.5 * 4 = 2.0.
  EXPECT_DOUBLE_EQ(d.tangent, 2.0);
}

TEST(FrameCheck, ObjectFromLeftToRightEdgeIsCutOff) {
  Picture p(100, 50, 250, 250, 250);
  // From the left edge to one pixel before the right: the rows' two ends differ, so they are
  // measured against the border's background.
  p.Fill(0, 20, 99, 10, 30, 30, 30);
  const FrameAnalysis a = p.Analyse();
  // 99 columns by 10 rows. The share is 990 / 5000 = 0.198 and the spans are 99 / 100 and 10 / 50.
  EXPECT_EQ(a.covered, 990);
  EXPECT_EQ(a.minX, 0);
  EXPECT_EQ(a.maxX, 98);
  EXPECT_EQ(a.minY, 20);
  EXPECT_EQ(a.maxY, 29);
  EXPECT_TRUE(a.cutOff);
  // Being cut off does not make a picture badly framed, but FramingMargin still turns it down and
  // doubles the tangent, 0.3 to 0.6.
  EXPECT_TRUE(IsWellFramed(a));
  EXPECT_EQ(FrameCheckText(a), "share 0.1980, span 0.990 x 0.200, box (0,20)-(98,29) of 100x50, cut off");
  const FramingDecision d = FramingMargin(a, 0.3);
  EXPECT_FALSE(d.accepted);
  EXPECT_DOUBLE_EQ(d.tangent, 0.6);
}

// The text goes to the backend in a failed capture's receipt; a decimal comma would also run
// into the commas that separate its parts.
TEST(FrameCheck, TextKeepsItsPointsInAnyLocale) {
  // Filled in by hand, so the text is the only thing under test.
  FrameAnalysis a;
  a.width = 100;
  a.height = 50;
  a.share = 0.198;
  a.spanX = 0.99;
  a.spanY = 0.2;
  a.minX = 0;
  a.minY = 20;
  a.maxX = 98;
  a.maxY = 29;
  a.cutOff = true;
  if (!Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const std::string text = FrameCheckText(a);
  // The locale is left before the check, so that the rest of the run does not work with the comma.
  Testing::LeaveDecimalCommaLocale();
  EXPECT_EQ(text, "share 0.1980, span 0.990 x 0.200, box (0,20)-(98,29) of 100x50, cut off");
}

TEST(FrameCheck, CutOffNeedsBothOppositeEdgesWithinOnePixel) {
  struct Case {
    std::int32_t x0, y0, w, h;
    bool cutOff;
  };
  // Width 100 has columns 0 to 99. Columns 1 to 98 are one pixel from each side and count as cut
  // off; 2 to 98 and 1 to 97 miss on one side. Rows 1 to 48 of 50 are the same case upright. The
  // last object touches the left and top edges, which are not opposite.
  for (const Case c : {Case{1, 10, 98, 5, true}, Case{2, 10, 97, 5, false}, Case{1, 10, 97, 5, false},
                       Case{10, 1, 5, 48, true}, Case{10, 0, 5, 47, false}, Case{0, 0, 10, 10, false}}) {
    Picture p(100, 50, 250, 250, 250);
    p.Fill(c.x0, c.y0, c.w, c.h, 0, 0, 0);
    EXPECT_EQ(p.Analyse().cutOff, c.cutOff) << c.x0 << "," << c.y0 << " " << c.w << "x" << c.h;
  }
}

TEST(FrameCheck, SkyGradientIsBackground) {
  // Each row one colour, darker towards the bottom; the object sits in the middle.
  Picture p(60, 60, 0, 0, 0);
  // The values stay in range, down to 250 - 177 = 73 and 200 - 118 = 82, so no byte wraps and
  // breaks the gradient.
  for (std::int32_t y = 0; y < 60; ++y) p.Fill(0, y, 60, 1, std::uint8_t(250 - 3 * y), std::uint8_t(200 - 2 * y), 120);
  // The two ends of each row agree, so a row is measured against its own colour; one background
  // for the whole picture would mark much of the gradient as covered.
  EXPECT_EQ(p.Analyse().covered, 0);
  p.Fill(20, 25, 20, 10, 0, 0, 255);
  const FrameAnalysis a = p.Analyse();
  EXPECT_EQ(a.covered, 200);
  EXPECT_EQ(a.minX, 20);
  EXPECT_EQ(a.maxY, 34);
  EXPECT_FALSE(a.cutOff);
}

TEST(FrameCheck, RowWithDifferentEndsUsesTheBackground) {
  // Row 5 ends in a colour far from its left end: it is measured against the border's
  // background, so only its right end counts.
  Picture p(20, 10, 200, 200, 200);
  p.Set(19, 5, 0, 0, 0);
  const FrameAnalysis a = p.Analyse();
  EXPECT_EQ(a.covered, 1);
  EXPECT_EQ(a.minX, 19);
  EXPECT_EQ(a.minY, 5);
}

TEST(FrameCheck, EqualBorderCountsTakeTheLowerKey) {
  // Top half dark (key 0x111), bottom half light (key 0xFFF). One row in each half ends in
  // an odd colour, so those two rows are measured against the background; the border then
  // holds 19 pixels of each half's colour.
  Picture p(10, 10, 0, 0, 0);
  p.Fill(0, 0, 10, 5, 0x10, 0x10, 0x10);
  p.Fill(0, 5, 10, 5, 0xF0, 0xF0, 0xF0);
  // The 19 for the dark half is 10 from the top row and 5 from each side, with the corners counted
  // twice, less this odd pixel. The light half comes out the same, so the tie has to be settled by
  // the key.
  p.Set(9, 2, 0x80, 0x00, 0x00);
  p.Set(9, 7, 0x80, 0x00, 0x00);
  p.Set(4, 2, 0xF0, 0xF0, 0xF0);
  // Dark background: row 2 covers its light and odd pixels (2), row 7 all ten. A light
  // background would give 9 + 1.
  const FrameAnalysis a = p.Analyse();
  EXPECT_EQ(a.covered, 12);
  EXPECT_EQ(a.minY, 2);
  EXPECT_EQ(a.maxY, 7);
}

TEST(FrameCheck, DistanceThirtyIsBackgroundThirtyOneIsCovered) {
  Picture p(9, 9, 100, 100, 100);
  // The distance is the sum of the differences per channel, here 10 + 10 + 10. It is taken without
  // sign, so the 69 below, 31 under the background, counts as much as 31 above.
  p.Set(4, 4, 110, 110, 110);  // distance exactly 30
  EXPECT_EQ(p.Analyse().covered, 0);
  p.Set(4, 4, 110, 110, 111);  // 31
  EXPECT_EQ(p.Analyse().covered, 1);
  p.Set(4, 4, 69, 100, 100);  // 31 below
  EXPECT_EQ(p.Analyse().covered, 1);
  EXPECT_EQ(ColourDistance(Bytes{1, 2, 3}.data(), Bytes{4, 0, 3}.data()), 5);
}

TEST(FrameCheck, OnePixelPictureIsItsOwnBackground) {
  const FrameAnalysis a = Picture(1, 1, 0, 0, 255).Analyse();
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.height, 1);
  EXPECT_EQ(a.covered, 0);
}

TEST(FrameCheck, UnusableInputGivesTheDefaultAnalysis) {
  const Picture p(8, 8, 0, 0, 0);
  struct Case {
    const char* name;
    std::span<const std::uint8_t> pixels;
    std::int32_t W, H;
    std::int64_t stride;
  };
  // A row of 8 pixels needs 24 bytes and the picture 8 * 24 = 192, so a stride of 23 and a buffer
  // of 191 bytes are each one short.
  const std::vector<Case> cases = {
      {"no pixels", {}, 8, 8, 24},
      {"width 0", p.pixels, 0, 8, 24},
      {"negative height", p.pixels, 8, -8, 24},
      {"stride below width * 3", p.pixels, 8, 8, 23},
      {"too few bytes for the rows", std::span<const std::uint8_t>(p.pixels).first(p.pixels.size() - 1), 8, 8, 24},
  };
  for (const Case& c : cases) {
    const FrameAnalysis a = AnalysePictureFrame(c.pixels, c.W, c.H, c.stride, FrameRect{0, 0, 8, 8});
    EXPECT_EQ(a.width, 0) << c.name;
    EXPECT_EQ(a.covered, 0) << c.name;
    EXPECT_EQ(a.maxX, -1) << c.name;
    EXPECT_EQ(a.maxY, -1) << c.name;
  }
}

TEST(FrameCheck, RectangleIsClampedAndStrideHonoured) {
  // 6 x 4 picture stored with 4 bytes of row padding; the object is at (4, 2).
  const std::int64_t stride = 6 * 3 + 4;
  Bytes pixels(std::size_t(stride) * 4, 200);
  // Row 2 starts at byte 44 with the stride of 22, and pixel 4 is 12 bytes further on.
  for (std::size_t i = 0; i < 3; ++i) pixels[std::size_t(2 * stride) + 4 * 3 + i] = 0;
  // The picture ends at 6 x 4, so from (2, 1) a region of 4 x 3 remains. The box is relative to
  // that region: (4, 2) becomes (2, 1).
  FrameAnalysis a = AnalysePictureFrame(pixels, 6, 4, stride, FrameRect{2, 1, 100, 100});
  EXPECT_EQ(a.width, 4);
  EXPECT_EQ(a.height, 3);
  EXPECT_EQ(a.covered, 1);
  EXPECT_EQ(a.minX, 2);
  EXPECT_EQ(a.minY, 1);
  // An origin outside the picture and a size of zero or less are pulled in to a single pixel
  // instead of being refused.
  a = AnalysePictureFrame(pixels, 6, 4, stride, FrameRect{-5, 9, 0, -3});
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.height, 1);
}

FrameAnalysis Measured(double share, double spanX, double spanY, bool cutOff = false) {
  FrameAnalysis a;
  // Must not be zero, or the analysis would count as empty whatever its share and spans say.
  a.covered = 100;
  a.share = share;
  a.spanX = spanX;
  a.spanY = spanY;
  a.cutOff = cutOff;
  return a;
}

// A picture is well framed from a share of 0.001 with either span at 0.25 or more, and accepted if
// it is not cut off as well. Otherwise the tangent is scaled by the larger span divided by 0.7,
// but by no less than 0.02: a span of 0.35 gives 0.5, and 0.001 would give 0.0014 and is raised to
// 0.02. An empty picture uses 4 and a cut-off one 2.
TEST(FrameCheck, WellFramedThresholdsAndMargins) {
  struct Case {
    const char* name;
    FrameAnalysis analysis;
    bool wellFramed;
    bool accepted;
    double factor;
  };
  FrameAnalysis empty;
  const std::vector<Case> cases = {
      {"nothing covered", empty, false, false, 4.0},
      {"share and span at the limits", Measured(0.001, 0.25, 0.0), true, true, 1.0},
      {"span y alone is enough", Measured(0.3, 0.1, 0.25), true, true, 1.0},
      {"share just below", Measured(0.000999, 0.9, 0.9), false, false, 0.9 / 0.7},
      {"both spans below a quarter", Measured(0.01, 0.2, 0.1), false, false, 0.2 / 0.7},
      {"35 % span halves the tangent", Measured(0.0005, 0.35, 0.1), false, false, 0.5},
      {"tiny spans stop at 0.02", Measured(0.0001, 0.001, 0.0), false, false, 0.02},
      {"cut off but well framed", Measured(0.5, 1.0, 0.5, true), true, false, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWellFramed(c.analysis), c.wellFramed) << c.name;
    const FramingDecision d = FramingMargin(c.analysis, 0.8);
    EXPECT_EQ(d.accepted, c.accepted) << c.name;
    EXPECT_NEAR(d.tangent, 0.8 * c.factor, 1e-12) << c.name;
  }
  EXPECT_NEAR(FramingMargin(Measured(0.01, 0.2, 0.1), 1.0).tangent, 0.2857, 1e-4);
}

Bytes PngOf(const Picture& p) {
  Bytes rgb = p.pixels;
  // Picture holds B, G, R while the encoder is given PNG_COLOR_TYPE_RGB, so the outer two channels
  // change places.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return Testing::LibpngEncode(rgb, std::uint32_t(p.width), std::uint32_t(p.height), PNG_COLOR_TYPE_RGB, 8);
}

TEST(CheckPictureFrame, SavesDecodesAndMeasures) {
  Picture p(64, 48, 240, 240, 240);
  p.Fill(16, 12, 32, 24, 40, 40, 200);
  const Bytes png = PngOf(p);
  // Starts as true, so the check below also proves that the callback ran.
  bool askedForDirect = true;
  const FramedPicture framed = CheckPictureFrame([&](bool direct, std::vector<std::uint8_t>& bytes, std::string&) {
    askedForDirect = direct;
    bytes = png;
    return true;
  });
  EXPECT_FALSE(askedForDirect);
  EXPECT_TRUE(framed.ok);
  EXPECT_TRUE(framed.analysed);
  EXPECT_EQ(framed.bytes, png);
  EXPECT_TRUE(framed.error.empty());
  // 768 of the 64 * 48 = 3072 pixels, which is the share of 0.25 in the text below.
  EXPECT_EQ(framed.analysis.covered, 32 * 24);
  EXPECT_EQ(framed.analysis.width, 64);
  EXPECT_EQ(FrameCheckText(framed.analysis), "share 0.2500, span 0.500 x 0.500, box (16,12)-(47,35) of 64x48");
}

// The two failures differ in ok. If the save fails there is no picture and the callback's own
// error is passed on; if the decoding fails the saved bytes are kept and ok stays true, with
// analysed false to say that nothing was measured.
TEST(CheckPictureFrame, SaveAndDecodeFailures) {
  FramedPicture framed = CheckPictureFrame([](bool, std::vector<std::uint8_t>&, std::string& error) {
    error = "the picture save failed (err -2130313215)";
    return false;
  });
  EXPECT_FALSE(framed.ok);
  EXPECT_FALSE(framed.analysed);
  EXPECT_EQ(framed.error, "the picture save failed (err -2130313215)");

  framed = CheckPictureFrame([](bool, std::vector<std::uint8_t>& bytes, std::string&) {
    bytes = Bytes(100, 1);
    return true;
  });
  EXPECT_TRUE(framed.ok);
  EXPECT_FALSE(framed.analysed);
  EXPECT_EQ(framed.error, "the picture could not be decoded for the frame check");
  EXPECT_EQ(framed.bytes.size(), 100u);
}

}  // namespace
}  // namespace Korvane
