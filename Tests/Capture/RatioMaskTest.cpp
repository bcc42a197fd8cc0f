// The selection mask: its palette and pixel steps, and whole masks of the sample house
// checked pixel by pixel against the element the simulated renderer drew there.

#include "CaptureHostFixture.h"

#include "Capture/ImageOperations.h"
#include "Capture/MaskPalette.h"
#include "Capture/MaskPixels.h"
#include "Capture/PictureFiles.h"
#include "Capture/RatioMask.h"
#include "Capture/TempPicture.h"
#include "Capture/ViewExtractor.h"
#include "Tests/Foundation/DecimalCommaLocale.h"

#include <cstring>
#include <map>
#include <set>

namespace CaptureTest {
namespace {

using Korvane::MaskRequest;
using Korvane::MaskResult;
namespace RatioMask = Korvane::RatioMask;
using RatioMask::Rgb;

TEST(MaskPalette, SpreadsIndicesOverTheCubeAndFindsThemBack) {
  // Indices outside the palette, here -3 and 2197, take the colour of index 0.
  const std::pair<std::int32_t, Rgb> colours[] = {
      {0, {15, 15, 15}}, {1, {146, 221, 34}}, {14, {109, 240, 34}}, {15, {15, 203, 53}}, {2196, {109, 34, 240}},
      {-3, {15, 15, 15}}, {2197, {15, 15, 15}},
  };
  for (const auto& [index, rgb] : colours) EXPECT_EQ(RatioMask::PaletteColour(index), rgb) << index;
  // Every colour is its own nearest, exactly.
  std::set<Rgb> distinct;
  // Going through the whole palette proves the way back: a second index with the same colour could
  // not return itself, and the set would come out smaller.
  for (std::int32_t i = 0; i < RatioMask::kPaletteSize; ++i) {
    const Rgb c = RatioMask::PaletteColour(i);
    distinct.insert(c);
    const RatioMask::PaletteMatch match = RatioMask::NearestPaletteIndex(c[0], c[1], c[2]);
    ASSERT_EQ(match.index, i);
    ASSERT_EQ(match.error, 0);
  }
  EXPECT_EQ(distinct.size(), std::size_t(RatioMask::kPaletteSize));
  const RatioMask::PaletteMatch near = RatioMask::NearestPaletteIndex(16, 14, 15);
  EXPECT_EQ(near.index, 0);
  // The error is the sum of the squared channel differences: 16 and 14 are both 1 away from 15.
  EXPECT_EQ(near.error, 1 + 1 + 0);
  // The pure corner lies outside the range of the palette's channels, 15 to 240, and must land on
  // the nearest corner colour.
  EXPECT_EQ(RatioMask::NearestPaletteIndex(255, 0, 255).index, RatioMask::NearestPaletteIndex(240, 15, 240).index);
}

TEST(MaskPalette, SortsElementTypesIntoCategories) {
  // Several types may share a category, as 6 and 7 do. Types 11, 17 and 0 all end in category 14.
  const std::pair<API_ElemTypeID, std::int32_t> cases[] = {
      {1, 0}, {8, 1}, {9, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {37, 7}, {51, 8},
      {6, 9}, {7, 9}, {47, 10}, {10, 11}, {43, 12}, {45, 13}, {11, 14}, {17, 14}, {0, 14},
  };
  for (const auto& [type, category] : cases) EXPECT_EQ(RatioMask::CategoryOf(type), category) << type;
}

// Turns a braced list into a vector. The call's parentheses also keep the list's commas from
// splitting the arguments of the test macros.
std::vector<std::uint8_t> Row(std::initializer_list<std::uint8_t> bytes) { return bytes; }

TEST(MaskPixels, ComposeDividesOutTheShadingAndFillsEachRowFromItsNeighbours) {
  // Three rows of four: a shaded pair of colours, a row the white capture leaves dark, and
  // a row with one decided pixel in the middle.
  const std::vector<std::uint8_t> a = Row({50, 25, 0,  100, 50, 0,  0, 0, 0,  30, 60, 90,
                                          9, 9, 9,    9, 9, 9,     9, 9, 9,  9, 9, 9,
                                          0, 0, 0,    0, 0, 0,     60, 30, 15, 0, 0, 0});
  const std::vector<std::uint8_t> b = Row({100, 100, 100, 200, 200, 200, 2, 3, 1,  255, 255, 255,
                                          3, 3, 3,       3, 3, 3,       3, 3, 3,  3, 3, 3,
                                          0, 0, 0,       0, 0, 0,       120, 120, 0, 0, 0, 0});
  std::vector<std::uint8_t> out;
  // The result is 255 x a / b, rounded: 50 / 100 gives 128 and 25 / 100 gives 64, and the twice as
  // bright second pixel gives the same. With the limit 4, a white pixel of 2, 3, 1 decides nothing
  // and takes its left neighbour's colour. The second row has no decided pixel and becomes white;
  // the third spreads its one pixel both ways.
  ASSERT_TRUE(Korvane::ComposeMask(a, b, 4, 3, 4, out));
  EXPECT_EQ(out, Row({128, 64, 0, 128, 64, 0, 128, 64, 0, 30, 60, 90,
                      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                      128, 64, 0, 128, 64, 0, 128, 64, 0, 128, 64, 0}));
  // A channel the white capture has at 0 gives 0; a ratio above 1 is clamped.
  ASSERT_TRUE(Korvane::ComposeMask(Row({40, 200, 9}), Row({80, 100, 0}), 1, 1, 4, out));
  // 40 / 80 gives 128, 200 / 100 would be 510 and stops at 255, and 9 / 0 is not divided at all.
  EXPECT_EQ(out, Row({128, 255, 0}));
  // Refused because the white capture is too short for the size; the next call has no width.
  EXPECT_FALSE(Korvane::ComposeMask(a, Row({1, 2, 3}), 4, 3, 4, out));
  EXPECT_FALSE(Korvane::ComposeMask(a, b, 0, 3, 4, out));
}

TEST(MaskPixels, MapsToUsedPaletteColoursOnlyAndBrightPixelsToWhite) {
  std::vector<bool> used(std::size_t(RatioMask::kPaletteSize), false);
  std::vector<std::uint8_t> pixels = Row({16, 14, 15, 250, 251, 255, 142, 217, 38, 146, 221, 60});
  std::vector<std::uint8_t> copy = pixels;
  Korvane::MapToPalette(copy, 4, 1, used, 250, 64);
  EXPECT_EQ(copy, std::vector<std::uint8_t>(12, 255));  // nothing used: all white

  used[0] = used[1] = true;
  Korvane::MapToPalette(pixels, 4, 1, used, 250, 64);
  // Index 0; white above the threshold; index 1 within the error bound (16 + 16 + 16);
  // index 1 again but 26 off in blue: 676 is beyond the bound.
  EXPECT_EQ(pixels, Row({15, 15, 15, 255, 255, 255, 146, 221, 34, 255, 255, 255}));

  std::vector<std::uint8_t> unusable = Row({16, 14, 15});
  // The list of used colours must cover the whole palette. With ten flags the call leaves the
  // pixels as they were.
  Korvane::MapToPalette(unusable, 1, 1, std::vector<bool>(10, true), 250, 64);
  EXPECT_EQ(unusable, Row({16, 14, 15}));
}

TEST(MaskPixels, UpscalesBySamplingPixelCentresAndMeasuresTheDrawnShare) {
  const std::vector<std::uint8_t> source = Row({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});  // 2 x 2
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(Korvane::UpscaleNearest(source, 2, 2, 4, 4, out));
  std::vector<std::uint8_t> firstColumn;
  for (int y = 0; y < 4; ++y) firstColumn.push_back(out[std::size_t(y) * 12]);
  // Output row y samples source row (y + 0.5) x 2 / 4, cut to a whole number: 0.25 and 0.75 give
  // row 0, 1.25 and 1.75 give row 1.
  EXPECT_EQ(firstColumn, Row({1, 1, 3, 3}));
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(out[6], 2);
  ASSERT_TRUE(Korvane::UpscaleNearest(source, 2, 2, 3, 1, out));
  // The columns sample at 0.33, 1 and 1.67, thus 0, 1, 1; the single row samples at exactly 1.
  EXPECT_EQ(out, Row({3, 3, 3, 4, 4, 4, 4, 4, 4}));  // the one row samples the second
  // A 2 x 3 source needs 18 bytes and has 12.
  EXPECT_FALSE(Korvane::UpscaleNearest(source, 2, 3, 4, 4, out));
  EXPECT_TRUE(out.empty());

  // One channel below 250 is enough to count a pixel as drawn, so 255, 249, 255 counts and 250,
  // 250, 250 does not: two of four.
  EXPECT_DOUBLE_EQ(Korvane::DarkPixelShare(Row({255, 255, 255, 255, 249, 255, 0, 0, 0, 250, 250, 250}), 4, 1, 250),
                   0.5);
  // Bytes for one pixel where two are announced give a share of 0.
  EXPECT_EQ(Korvane::DarkPixelShare(Row({0, 0, 0}), 2, 1, 250), 0.0);
}

// Runs the mask builder against the simulated host and judges the picture by two records of that
// host: the colours it was given for the highlight, and the element it drew at each pixel. The
// first is taken during the save, because the highlight is gone once Build returns. A test that
// sets its own duringSave replaces this recording, so given stays as it was and the colour checks
// cannot rely on it.
class RatioMaskTest : public CaptureHostTest {
 protected:
  void SetUp() override {
    CaptureHostTest::SetUp();
    Render().windowKind = HostWindowKind::Model3D;
    // The house fills a good part of the picture.
    Render().window.xRatio = Render().window.yRatio = 2.0;
    Render().window.dx = -560.0;
    Render().window.dy = 300.0;
    // Records the colours the mask gives the host with its first capture.
    Render().duringSave = [this] {
      // Keeps the first highlighted capture and is not refreshed by a second Build in the same
      // test.
      if (Render().highlightOn && given.empty()) given = Render().highlight.highlighted;
    };
  }
  void TearDown() override {
    // Removes the last mask. Build overwrites result, so a test that builds several masks has to
    // remove the earlier ones itself.
    Korvane::RemovePictureFile(result.picturePath);
    CaptureHostTest::TearDown();
  }

  MaskResult Build(bool split, std::int32_t canvasWidth = 0, std::int32_t canvasHeight = 0,
                   Korvane::SafeFrame crop = {}) {
    MaskRequest request;
    request.splitInstances = split;
    request.crop = crop;
    result = RatioMask::Build(request, canvasWidth, canvasHeight);
    return result;
  }
  // The mask as red, green, blue pixels.
  std::vector<std::uint8_t> MaskPixels(std::int32_t& width, std::int32_t& height) {
    std::vector<std::uint8_t> bgr;
    EXPECT_TRUE(Korvane::DecodeToPixels(Korvane::ReadFileBytes(result.picturePath.ToUtf8()), width, height, bgr));
    // The decoder delivers blue first; the palette colours are red first.
    for (std::size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    return bgr;
  }
  // The colour the mask must carry for an element: the one it gave the host, or the
  // colour of the others.
  Rgb Expected(const API_Guid& element) const {
    const auto it = given.find(element);
    if (it == given.end()) return RatioMask::PaletteColour(RatioMask::kOtherCategory);
    // The host holds channels as fractions of 1. Rounding matters, since 146 / 255 x 255 may come
    // out just below 146 and would be cut to 145.
    const auto byte = [](double f) { return std::uint8_t(std::lround(f * 255.0)); };
    return {byte(it->second.f_red), byte(it->second.f_green), byte(it->second.f_blue)};
  }

  // Every pixel is white or exactly the colour of the element the renderer drew there.
  // Only where elements (or the background) meet may a pixel take a neighbour's colour.
  void ExpectMaskMatchesTheElementsDrawn() {
    // Compares the mask with the element map of the last rendering, pixel for pixel. Both must
    // have the same size, so this suits masks that were neither upscaled nor cropped.
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint8_t> mask = MaskPixels(w, h);
    const HostSim::SimElementIds& ids = Render().lastElementIds;
    ASSERT_EQ(w, ids.width);
    ASSERT_EQ(h, ids.height);
    const Rgb white{255, 255, 255};
    std::size_t drawn = 0, edges = 0, edgeMisses = 0, misses = 0;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint8_t* p = mask.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
        const Rgb got{p[0], p[1], p[2]};
        // A null pointer stands for the background.
        const API_Guid* here = ids.At(x, y);
        const Rgb want = here ? Expected(*here) : white;
        // White is accepted at any edge, even between two elements with no background near.
        std::set<Rgb> around{white};
        bool edge = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
            const API_Guid* other = ids.At(x + dx, y + dy);
            // The pixel is an edge if one of the two is background and the other is not, or if
            // they are different elements. Pixels beyond the picture's border were skipped above
            // and make no edge.
            edge = edge || (other == nullptr) != (here == nullptr) || (other && here && *other != *here);
            if (other) around.insert(Expected(*other));
          }
        }
        drawn += here ? 1 : 0;
        if (!edge) {
          misses += got == want ? 0 : 1;
        } else {
          ++edges;
          // The set includes the pixel's own colour, because the neighbourhood contains its
          // centre.
          edgeMisses += around.count(got) ? 0 : 1;
        }
      }
    }
    // An empty rendering and a white mask would agree everywhere; at 800 x 600 more than 48000
    // pixels must be covered.
    EXPECT_GT(drawn, std::size_t(w) * std::size_t(h) / 10);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(edgeMisses, 0u) << "of " << edges << " edge pixels";
  }

  // The last result of Build, which MaskPixels reads and TearDown cleans up after.
  MaskResult result;
  // Highlight colour by element, as the host received it; an element missing here is expected in
  // the colour of the others.
  std::map<API_Guid, API_RGBAColor> given;
};

TEST_F(RatioMaskTest, EachCategoryHasItsPaletteColourAtEveryPixelItsElementsCover) {
  ASSERT_EQ(Build(false).error, 0);
  ASSERT_FALSE(result.picturePath.IsEmpty());
  ExpectMaskMatchesTheElementsDrawn();
  // Each listed element was given its category's colour.
  std::set<std::int32_t> categories;
  for (const auto& [guid, colour] : given) {
    const HostSim::SimElement* element = Model().Find(guid);
    ASSERT_NE(element, nullptr);
    const std::int32_t category = RatioMask::CategoryOf(element->type);
    categories.insert(category);
    // The mask was compared with the colours given to the host, so these must in turn be checked
    // against the palette, or a wrong but consistent colour would pass.
    EXPECT_EQ(Expected(guid), RatioMask::PaletteColour(category));
  }
  EXPECT_EQ(result.categoryCount, std::int32_t(categories.size()));
  EXPECT_GT(result.foregroundShare, 0.1);
  EXPECT_LT(result.foregroundShare, 1.0);
  EXPECT_EQ(LogCount("RatioMask: mask ready 800x600 (foreground 0."), 1u);
  // The host's view is back: no highlight, redrawn, no capture file left.
  EXPECT_FALSE(Render().highlightOn);
  EXPECT_GE(Render().calls["redraw"], 3);
  EXPECT_EQ(TempFiles(), 1u);  // the mask itself, for the caller
}

TEST_F(RatioMaskTest, TheForegroundShareIsLoggedWithAPointInAnyLocale) {
  if (!Korvane::Testing::EnterDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  // The error is stored and checked later: an ASSERT that failed here would leave the test with
  // the comma locale still set.
  const auto error = Build(false).error;
  Korvane::Testing::LeaveDecimalCommaLocale();
  ASSERT_EQ(error, 0);
  EXPECT_EQ(LogCount("RatioMask: mask ready 800x600 (foreground 0."), 1u);
}

TEST_F(RatioMaskTest, EachElementHasAColourOfItsOwn) {
  ASSERT_EQ(Build(true).error, 0);
  ExpectMaskMatchesTheElementsDrawn();
  std::set<Rgb> colours;
  for (const auto& entry : given) colours.insert(Expected(entry.first));
  // Two elements with the same colour would make the set smaller than the map.
  EXPECT_EQ(colours.size(), given.size());
  // The colour of the others must stay free, or an element could not be told from those without a
  // colour of their own.
  EXPECT_EQ(colours.count(RatioMask::PaletteColour(RatioMask::kOtherCategory)), 0u);
  EXPECT_EQ(LogCount(" categories (per-instance colours)"), 1u);
}

TEST_F(RatioMaskTest, WallsAndSlabsAloneUseTheirTwoColoursAndWhite) {
  // The elements to drop are collected first and removed afterwards, so the list does not change
  // while it is walked.
  HostSim::GuidSet others;
  for (const HostSim::SimElement& e : Model().elements) {
    if (e.type != HostElemType::Wall && e.type != HostElemType::Slab) others.insert(e.guid);
  }
  Model().elements.Remove(others);
  ASSERT_EQ(Build(false).error, 0);
  EXPECT_EQ(result.categoryCount, 2);
  std::int32_t w = 0, h = 0;
  const std::vector<std::uint8_t> mask = MaskPixels(w, h);
  std::set<Rgb> seen;
  for (std::size_t i = 0; i < mask.size(); i += 3) seen.insert(Rgb{mask[i], mask[i + 1], mask[i + 2]});
  // Exact equality also rules out blended colours along the edges, which the palette step has to
  // remove.
  EXPECT_EQ(seen, (std::set<Rgb>{{255, 255, 255}, RatioMask::PaletteColour(0), RatioMask::PaletteColour(1)}));
}

TEST_F(RatioMaskTest, PerElementColoursWrapOnceThePaletteIsUsedUp) {
  // A small picture suffices here, since the test looks at the colours given and not at pixels.
  Render().window.hSize = 64;
  Render().window.vSize = 48;
  std::vector<API_Guid> added;
  // One more than the 2182 instance colours, so the wrap happens whatever else the house contains.
  for (int i = 0; i < 2183; ++i) {
    HostSim::SimElement column;
    column.type = HostElemType::Column;
    column.details = Korvane::JsonValue::MakeObject();
    added.push_back(Model().Add(std::move(column)).guid);
  }
  ASSERT_EQ(Build(true).error, 0);
  EXPECT_EQ(LogCount("RatioMask: more than 2182 elements - instance colours wrapped and now repeat"), 1u);
  // Columns come after the walls, slabs and the roof; the wrap gives index 15 again.
  std::int32_t before = 0;
  for (const API_ElemTypeID type : {HostElemType::Wall, HostElemType::Slab, HostElemType::Roof}) {
    for (const HostSim::SimElement& e : Model().elements) before += e.type == type ? 1 : 0;
  }
  const std::int32_t sampleColumns = 2;
  // Instance colours use indices 15 to 2196. The element at position n, counted from 0, gets 15 +
  // n % 2182, so position 2182 is back at 15. Added column i stands at before + 2 + i, which is
  // solved for i here.
  const std::int32_t wrapAt = 2182 - before - sampleColumns;  // the first added column to wrap
  ASSERT_GT(wrapAt, 0);
  EXPECT_EQ(Expected(added[std::size_t(wrapAt)]), RatioMask::PaletteColour(15));
  // The column before it is at position 2181 and has the last colour, 15 + 2181 = 2196.
  EXPECT_EQ(Expected(added[std::size_t(wrapAt - 1)]), RatioMask::PaletteColour(2196));
}

TEST_F(RatioMaskTest, FitsTheCanvasByAWholeFactorOrNotAtAll) {
  ASSERT_EQ(Build(false, 1600, 1200).error, 0);
  std::int32_t w = 0, h = 0;
  MaskPixels(w, h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 1200);
  EXPECT_EQ(LogCount("RatioMask: NN-upscaled x2 onto the stitched beauty canvas (1600x1200)"), 1u);
  Korvane::RemovePictureFile(result.picturePath);

  // 1500 / 800 is 1.875. A mask stretched by that would not line up with the picture, so none is
  // made.
  EXPECT_EQ(Build(false, 1500, 1200).error, HostErr::GeneralError);
  EXPECT_TRUE(result.picturePath.IsEmpty());
  EXPECT_EQ(LogCount("RatioMask: capture raster 800x600 != beauty canvas 1500x1200 (deferred-restore invariant "
                     "broken?); skipping mask"),
            1u);

  // Cropped to the picture's safe frame after the upscale.
  ASSERT_EQ(Build(false, 2400, 1800, Korvane::SafeFrameRect(2400, 1800, 16, 9)).error, 0);
  MaskPixels(w, h);
  EXPECT_EQ(w, 2400);
  // 16:9 at a width of 2400 gives 2400 x 9 / 16 = 1350 rows.
  EXPECT_EQ(h, 1350);
  Korvane::RemovePictureFile(result.picturePath);
  // The frame runs from column 700 to 900, beyond the 800 of the mask.
  EXPECT_EQ(Build(false, 0, 0, Korvane::SafeFrame{700, 0, 200, 600, true}).error, HostErr::GeneralError);
  EXPECT_EQ(LogCount("RatioMask: safe-frame crop does not fit the mask canvas; skipping mask (never ship unaligned)"),
            1u);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(RatioMaskTest, TheVectorialEngineIsSwitchedForThePairAndBackOnEveryRoad) {
  Render().style.engine = 0;
  const API_3DStyle before = Render().style;
  std::int32_t engineDuringSaves = -1;
  // Reads the engine at the moment of saving; after Build it is already switched back.
  Render().duringSave = [&] { engineDuringSaves = Render().style.engine; };
  ASSERT_EQ(Build(false).error, 0);
  EXPECT_EQ(engineDuringSaves, 1);
  EXPECT_EQ(Render().style.engine, 0);
  // Compares the whole structure, so a field other than the engine that was changed and not
  // restored is noticed too.
  EXPECT_EQ(std::memcmp(&Render().style, &before, sizeof before), 0);
  EXPECT_EQ(LogCount("RatioMask: switched the current style to the OpenGL engine for the capture pair (restored "
                     "afterwards)"),
            1u);
  Korvane::RemovePictureFile(result.picturePath);

  // The white capture fails: highlight cleared, style back, no file left.
  host.Faults().Fail("savePicture", HostErr::GeneralError, 1, 1);
  EXPECT_EQ(Build(false).error, HostErr::GeneralError);
  EXPECT_FALSE(Render().highlightOn);
  EXPECT_EQ(Render().style.engine, 0);
  EXPECT_EQ(LogCount("RatioMask: BMP window save failed (err=-2130313215)"), 1u);
  EXPECT_EQ(TempFiles(), 0u);

  // The style cannot be put back: the user is told in the log how to.
  host.Faults().Fail("change3DStyle", HostErr::GeneralError, 1, 1);  // the switch passes
  // A failed restore does not spoil the mask, which is already captured, so Build still reports
  // success.
  ASSERT_EQ(Build(false).error, 0);
  EXPECT_EQ(LogCount("RatioMask: could NOT restore the original 3D style - restore it manually via the 3D Styles "
                     "dialog"),
            1u);
  Korvane::RemovePictureFile(result.picturePath);

  // The switch itself fails: no capture at all.
  Render().style.engine = 0;
  Render().fails["change3DStyle"] = HostErr::GeneralError;
  // Earlier builds in this test have saved pictures, so the count is compared before and after and
  // not with 0.
  const std::size_t saves = Render().saves.size();
  EXPECT_EQ(Build(false).error, HostErr::GeneralError);
  EXPECT_EQ(Render().saves.size(), saves);
  EXPECT_EQ(LogCount("RatioMask: vectorial engine active and the OpenGL switch failed; skipping mask (highlights "
                     "would not render)"),
            1u);
}

TEST_F(RatioMaskTest, NothingToMaskIsNoErrorAndAnotherWindowIs) {
  Model().elements.clear();
  EXPECT_EQ(Build(false).error, 0);
  EXPECT_TRUE(result.picturePath.IsEmpty());
  EXPECT_EQ(LogCount("RatioMask: no 3D-visible elements; skipping mask"), 1u);
  EXPECT_TRUE(Render().saves.empty());

  Render().windowKind = HostWindowKind::FloorPlan;
  // The model is still empty, yet the error is that of the window: the kind of window is checked
  // before the elements are.
  EXPECT_EQ(Build(false).error, Korvane::kNot3DWindow);
  EXPECT_EQ(LogCount("RatioMask: current window is not 3D; skipping mask"), 1u);
}

TEST_F(RatioMaskTest, ABitmapThatDoesNotDecodeIsDescribedAndKeptForALook) {
  // The host's bitmap of the colour capture comes out cut short after the planes.
  int saves = 0;
  Render().alterSavedFile = [&](std::vector<std::uint8_t>& bytes) {
    // A bitmap's 14-byte file header and the first 14 bytes of its info header end just after the
    // planes field. Width and height can still be reported, the bits per pixel and the compression
    // cannot.
    if (++saves == 1) bytes.resize(28);
  };
  EXPECT_EQ(Build(false).error, HostErr::GeneralError);
  EXPECT_EQ(LogCount("RatioMask: BMP decode failed; header: size=28 magic=BM dataOff=54 hdrSize=40 w=800 h=600 "
                     "bppPlanes=0 compr=0"),
            1u);
  const std::filesystem::path kept = folder / "roaming" / "KorvaneAI" / "Archicad" / "logs" / "ratio_fail_a.bmp";
  // The damaged file is kept in the log folder at its cut length, while the temporary one is
  // removed.
  EXPECT_EQ(Korvane::ReadFileBytes(kept.string()).size(), 28u);
  EXPECT_FALSE(Render().highlightOn);
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(RatioMaskTest, APairThatDisagreesOrAMaskThatCannotBeWrittenGivesNoMask) {
  // The window changes size between the two captures.
  int saves = 0;
  Render().duringSave = [&] {
    // Narrows the window during the second save, so the two captures have 800 and 400 columns.
    if (++saves == 2) Render().window.hSize = 400;
  };
  EXPECT_EQ(Build(false).error, HostErr::GeneralError);
  EXPECT_TRUE(result.picturePath.IsEmpty());
  EXPECT_EQ(LogCount("RatioMask: capture pair sizes diverge (800x600 vs 400x600); skipping mask"), 1u);
  EXPECT_FALSE(Render().highlightOn);
  EXPECT_EQ(TempFiles(), 0u);

  // A folder stands at the name the mask would get (after the two bitmaps).
  Render().duringSave = {};
  Render().window.hSize = 800;
  const std::string probe = Korvane::NextTempPictureName("probe");
  // Temporary names carry a rising number. The probe uses up one, the two bitmaps take the next
  // two, and the mask gets the third after the probe.
  const unsigned next = unsigned(std::stoul(probe.substr(std::string("KVN_scene_").size()))) + 3;
  const std::filesystem::path blocked = folder / "temp" / ("KVN_scene_" + std::to_string(next) + ".png");
  // A file cannot be written where a directory has the same name, which makes the last step fail
  // after both captures succeeded.
  std::filesystem::create_directory(blocked);
  EXPECT_EQ(Build(false).error, HostErr::GeneralError);
  EXPECT_TRUE(result.picturePath.IsEmpty());
  EXPECT_EQ(LogCount("RatioMask: could not write the mask PNG"), 1u);
  EXPECT_FALSE(Render().highlightOn);
  std::filesystem::remove(blocked);
  EXPECT_EQ(TempFiles(), 0u);
}

}  // namespace
}  // namespace CaptureTest
