/*
 * Checks reading picture files, finding their size, decoding them to pixels and encoding them
 * again at another size or format. Decoded pixels are B, G, R without row padding, while the
 * libpng and libjpeg helpers used as a reference work in file order, R, G, B. TranscodeImage
 * decodes, scales and encodes, and names the step that failed; ScaleImageToLongEdge works out the
 * target size from the picture's own size. Failed calls must clear their outputs, so the tests
 * fill these with other values first.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "Capture/ImageOperations.h"
#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "ReferenceCodecs.h"

namespace Korvane {
namespace {

using Testing::Bytes;
namespace fs = std::filesystem;

// Samples in file order (R, G, B): pixel (x, y) = (x * 7, y * 5, x + y), wrapping.
Bytes RgbPattern(std::uint32_t width, std::uint32_t height) {
  Bytes rgb;
  rgb.reserve(std::size_t(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) rgb.insert(rgb.end(), {std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t(x + y)});
  }
  return rgb;
}

// Takes its argument by value, so the caller's samples stay as they were. Swapping twice gives the
// first order back.
Bytes SwapToBgr(Bytes rgb) {
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}

Bytes RgbPng(std::uint32_t width, std::uint32_t height) {
  return Testing::LibpngEncode(RgbPattern(width, height), width, height, PNG_COLOR_TYPE_RGB, 8);
}

// One grey for the whole picture, for tests where the size matters and the content does not; even
// 20000 pixels pack into a small file.
Bytes FlatPng(std::uint32_t width, std::uint32_t height) {
  return Testing::LibpngEncode(Bytes(std::size_t(width) * height * 3, 90), width, height, PNG_COLOR_TYPE_RGB, 8);
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("korvane_capture_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    // Going through u8string marks the name as UTF-8, whatever narrow encoding the library would
    // assume.
    const fs::path path = folder_ / fs::path(std::u8string(name.begin(), name.end()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (folder_ / name).string();
  }
  fs::path folder_;
};

using ReadFileBytesTest = TempFolder;

TEST_F(ReadFileBytesTest, ReadsWholeFilesAndNothingElse) {
  const Bytes content = Testing::NoiseBytes(100000, 1);
  // Noise holds all sorts of bytes, so a read that changed line ends or stopped at a zero would
  // show.
  EXPECT_EQ(ReadFileBytes(Write("scene.png", content)), content);
  EXPECT_EQ(ReadFileBytes(Write("Ansicht-\xC3\xA4\xE2\x82\xAC.png", content)), content);  // UTF-8 name
  EXPECT_TRUE(ReadFileBytes(Write("empty.png", {})).empty());
  EXPECT_TRUE(ReadFileBytes((folder_ / "missing.png").string()).empty());
  EXPECT_TRUE(ReadFileBytes(folder_.string()).empty());  // a folder
  EXPECT_TRUE(ReadFileBytes("").empty());
  // One byte above 512 MiB (a sparse file) is refused without reading.
  const std::string big = Write("big.bin", {1});
  fs::resize_file(big, kMaxReadFileBytes + 1);
  EXPECT_TRUE(ReadFileBytes(big).empty());
}

TEST_F(ReadFileBytesTest, PathsMustBeUtf8) {
  const std::string name = "Ansicht-\xC3\xA4\xF0\x9F\x8F\xA0.png";
  // The name mixes a two-byte and a four-byte UTF-8 sequence, and both must survive the way to a
  // path and back.
  EXPECT_EQ(Utf8ToWidePath(name).string(), name);
  // A stray continuation byte, a cut sequence, an overlong slash, a surrogate, above U+10FFFF.
  for (const char* bad : {"a\x80.png", "a\xC3", "a\xC0\xAF.png", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Utf8ToWidePath(bad), std::system_error);
  }
  // The file is there under the raw bytes, yet a path that is not UTF-8 reads nothing.
  const std::string raw = (folder_ / "raw\xFF.png").string();
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before it is looked for.
  std::ofstream(raw, std::ios::binary) << "bytes";
  ASSERT_TRUE(fs::exists(raw));
  // Utf8ToWidePath throws on such a name, but ReadFileBytes answers with an empty result, as it
  // does for a missing file.
  EXPECT_TRUE(ReadFileBytes(raw).empty());
}

TEST(ReadImageSize, FromTheHeaders) {
  std::int32_t width = -1;
  std::int32_t height = -1;
  ASSERT_TRUE(ReadImageSize(RgbPng(5, 3), width, height));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  const Bytes jpeg = Testing::LibjpegEncode(RgbPattern(40, 30), 40, 30, 3, 90);
  ASSERT_TRUE(ReadImageSize(jpeg, width, height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  // The size is read even where decoding would refuse.
  ASSERT_TRUE(ReadImageSize(FlatPng(20000, 1), width, height));
  EXPECT_EQ(width, 20000);
  const Bytes png = RgbPng(5, 3);
  // The last of these is a PNG cut after 20 bytes: 8 of signature, 8 of chunk header and 4 of
  // width. The height is missing, so the width must not be reported alone.
  for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes(png.begin(), png.begin() + 20)}) {
    // Set again for each input, so that the zeros below have to come from the call.
    width = height = -1;
    EXPECT_FALSE(ReadImageSize(bad, width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

TEST(DecodeToPixels, PngVariantsBecomeBgrPixels) {
  struct Case {
    const char* name;
    Bytes png;
    Bytes bgr;
  };
  const Bytes rgb = RgbPattern(6, 4);
  Bytes rgba;
  // The alpha differs from pixel to pixel; the expected colours are those of the plain RGB
  // picture, so alpha must be dropped and not blended in.
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], std::uint8_t(i)});
  const Bytes grey = {0, 50, 100, 150, 200, 250};
  Bytes greyBgr;
  for (std::uint8_t g : grey) greyBgr.insert(greyBgr.end(), {g, g, g});
  // Three entries, red, green and blue. The case below makes entry 0 transparent and still expects
  // its red, which is 0, 0, 255 in B, G, R order.
  const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // The samples are 0x1234, 0xFFFF and 0x0000. The high byte of each is kept, so the pixel becomes
  // 0x12, 0xFF, 0x00, and reversed in the result.
  const Bytes wide16 = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00};  // one 16-bit RGB pixel, little-endian samples
  const std::vector<Case> cases = {
      {"RGB", Testing::LibpngEncode(rgb, 6, 4, PNG_COLOR_TYPE_RGB, 8), SwapToBgr(rgb)},
      {"RGB interlaced", Testing::LibpngEncode(rgb, 6, 4, PNG_COLOR_TYPE_RGB, 8, true), SwapToBgr(rgb)},
      {"RGBA, alpha dropped", Testing::LibpngEncode(rgba, 6, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8), SwapToBgr(rgb)},
      {"grey", Testing::LibpngEncode(grey, 3, 2, PNG_COLOR_TYPE_GRAY, 8), greyBgr},
      {"grey with alpha", Testing::LibpngEncode({10, 0, 20, 255}, 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8),
       Bytes{10, 10, 10, 20, 20, 20}},
      {"palette with transparency",
       Testing::LibpngEncode({0, 1, 2}, 3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, palette, Bytes{0}),
       Bytes{0, 0, 255, 0, 255, 0, 255, 0, 0}},
      {"16-bit", Testing::LibpngEncode(wide16, 1, 1, PNG_COLOR_TYPE_RGB, 16), Bytes{0x00, 0xFF, 0x12}},
  };
  for (const Case& c : cases) {
    // An empty PNG would mean that the reference encoder failed, not the decoder under test.
    ASSERT_FALSE(c.png.empty()) << c.name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes pixels;
    ASSERT_TRUE(DecodeToPixels(c.png, width, height, pixels)) << c.name;
    EXPECT_EQ(std::size_t(width) * std::size_t(height) * 3, pixels.size()) << c.name;
    EXPECT_EQ(pixels, c.bgr) << c.name;
  }
}

TEST(DecodeToPixels, JpegAndTheSizeLimit) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes pixels;
  const Bytes jpeg = Testing::LibjpegEncode(Bytes(16 * 8 * 3, 128), 16, 8, 3, 95);
  ASSERT_TRUE(DecodeToPixels(jpeg, width, height, pixels));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 8);
  ASSERT_EQ(pixels.size(), 16u * 8 * 3);
  // JPEG loses a little on the way, so the grey is compared with a tolerance.
  for (std::uint8_t v : pixels) EXPECT_NEAR(v, 128, 2);

  // 16384 is the largest side that decodes. One pixel more is refused in either direction, however
  // small the picture is otherwise.
  ASSERT_TRUE(DecodeToPixels(FlatPng(16384, 1), width, height, pixels));
  EXPECT_EQ(width, 16384);
  for (const Bytes& refused : {FlatPng(16385, 1), FlatPng(1, 16385), Bytes{}, Bytes(jpeg.begin(), jpeg.begin() + 100)}) {
    width = height = 9;
    pixels = {1};
    EXPECT_FALSE(DecodeToPixels(refused, width, height, pixels));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_TRUE(pixels.empty());
  }
}

TEST(TranscodeImage, FailuresNameTheStep) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t width;
    std::int32_t height;
    const char* format;
    float quality;
    const char* error;
  };
  // A sound 8 x 8 picture, so the cases that use it whole can fail only on the size, format or
  // quality asked for. Cutting 30 bytes takes the 12-byte end chunk and the tail of the image data
  // before it.
  const Bytes png = RgbPng(8, 8);
  const std::vector<Case> cases = {
      {"width 0", png, 0, 8, "png", 0.85f, "empty image or size"},
      {"height -1", png, 8, -1, "png", 0.85f, "empty image or size"},
      {"no bytes", {}, 8, 8, "png", 0.85f, "empty image or size"},
      {"not a picture", Bytes(100, 7), 8, 8, "png", 0.85f, "cannot decode the image"},
      {"truncated", Bytes(png.begin(), png.end() - 30), 8, 8, "png", 0.85f, "cannot decode the image"},
      {"too large an output", png, 16385, 8, "png", 0.85f, "cannot scale the image"},
      {"quality above 1", png, 8, 8, "jpeg", 2.0f, "cannot encode the image"},
  };
  for (const Case& c : cases) {
    const EncodedImage result = TranscodeImage(c.bytes, c.width, c.height, c.format, c.quality);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    // No bytes and no size are left behind, even where the failure came after the picture had been
    // decoded.
    EXPECT_TRUE(result.bytes.empty()) << c.name;
    EXPECT_EQ(result.width, 0) << c.name;
  }
}

TEST(TranscodeImage, OnlyTheExactTextJpegMakesAJpeg) {
  const Bytes png = RgbPng(32, 16);
  // Case and spelling count: "JPEG" and "jpg" are not recognised, and like any other text they
  // give a PNG instead of an error.
  for (const char* format : {"jpeg", "JPEG", "jpg", "png", "", "gif"}) {
    const EncodedImage result = TranscodeImage(png, 16, 8, format, 0.85f);
    ASSERT_TRUE(result.ok) << format << ": " << result.error;
    EXPECT_EQ(result.width, 16);
    EXPECT_EQ(result.height, 8);
    const bool jpeg = std::string(format) == "jpeg";
    // 0xFF opens a JPEG file and 0x89 a PNG file, so the first byte shows which encoder ran.
    EXPECT_EQ(result.bytes[0], jpeg ? 0xFF : 0x89) << format;
    if (jpeg) {
      std::int32_t width = 0;
      std::int32_t height = 0;
      // The size is read by the add-on's own probe and by libjpeg, and the two must agree.
      ASSERT_TRUE(ProbeJpegSize(result.bytes, width, height));
      const Testing::DecodedJpeg decoded = Testing::LibjpegDecode(result.bytes);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.width, width);
      EXPECT_EQ(decoded.height, height);
      EXPECT_EQ(width, 16);
      EXPECT_EQ(height, 8);
    } else {
      const Testing::DecodedPng decoded = Testing::LibpngDecode(result.bytes);
      ASSERT_TRUE(decoded.ok) << format;
      EXPECT_EQ(decoded.width, 16u);
      EXPECT_EQ(decoded.height, 8u);
    }
  }
}

TEST(TranscodeImage, QualityPointEightFiveIsLibjpegQuality85) {
  const Bytes rgb = RgbPattern(48, 32);
  const Bytes png = Testing::LibpngEncode(rgb, 48, 32, PNG_COLOR_TYPE_RGB, 8);
  const EncodedImage result = TranscodeImage(png, 48, 32, "jpeg", 0.85f);
  ASSERT_TRUE(result.ok);
  // Compares whole files, so the other encoder settings have to match libjpeg's as well. The check
  // against 84 shows that this picture does tell neighbouring qualities apart, and so catches a
  // 0.85f that is rounded down.
  EXPECT_EQ(result.bytes, Testing::LibjpegEncode(rgb, 48, 32, 3, 85));
  EXPECT_NE(result.bytes, Testing::LibjpegEncode(rgb, 48, 32, 3, 84));
}

TEST(TranscodeImage, ScalesByAreaAndKeepsPixelsAtTheSameSize) {
  // 4 x 2 of two flat halves: a 2 x 1 result averages each 2 x 2 block exactly.
  Bytes rgb;
  for (int y = 0; y < 2; ++y) {
    // In red, the left block holds 10 and 30 in both rows and averages 20; the right one holds 200
    // and 220 and averages 210. The other channels work alike, so no rounding enters the expected
    // result.
    rgb.insert(rgb.end(), {10, 20, 30, 30, 40, 50, 200, 100, 0, 220, 120, 20});
  }
  const Bytes png = Testing::LibpngEncode(rgb, 4, 2, PNG_COLOR_TYPE_RGB, 8);
  EncodedImage half = TranscodeImage(png, 2, 1, "png", 0.85f);
  ASSERT_TRUE(half.ok);
  Testing::DecodedPng decoded = Testing::LibpngDecode(half.bytes);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.pixels, (Bytes{20, 30, 40, 210, 110, 10}));

  const Bytes pattern = RgbPattern(13, 7);
  // PNG is lossless, so any difference at the same size would come from the scaling step.
  const EncodedImage same = TranscodeImage(Testing::LibpngEncode(pattern, 13, 7, PNG_COLOR_TYPE_RGB, 8), 13, 7, "png", 0.85f);
  ASSERT_TRUE(same.ok);
  decoded = Testing::LibpngDecode(same.bytes);
  EXPECT_EQ(decoded.pixels, pattern);

  // Growing is allowed here: a single pixel is repeated over the 3 x 2 result without a change of
  // colour.
  const EncodedImage grown = TranscodeImage(Testing::LibpngEncode({9, 8, 7}, 1, 1, PNG_COLOR_TYPE_RGB, 8), 3, 2, "png", 1.0f);
  ASSERT_TRUE(grown.ok);
  decoded = Testing::LibpngDecode(grown.bytes);
  EXPECT_EQ(decoded.pixels, (Bytes{9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7}));
}

TEST(ScaleImageToLongEdge, ShrinksTheLongerSideOnly) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t limit;
    std::int32_t expectedWidth;
    std::int32_t expectedHeight;
  };
  // The shorter side follows the ratio: 333 * 500 / 1001 = 166.3 gives 166, and 1 * 2 / 3 = 0.67
  // gives 1. A side does not drop to zero: 1 * 10 / 1000 still gives 1. Pictures already within
  // the limit keep their size.
  for (const Case c : {Case{4000, 1000, 1024, 1024, 256}, Case{1000, 4000, 1024, 256, 1024},
                       Case{800, 600, 1024, 800, 600}, Case{1024, 1024, 1024, 1024, 1024}, Case{1001, 333, 500, 500, 166},
                       Case{3, 1, 2, 2, 1}, Case{1000, 1, 10, 10, 1}}) {
    const Bytes png = FlatPng(c.width, c.height);
    for (const char* format : {"png", "jpeg"}) {
      const EncodedImage result = ScaleImageToLongEdge(png, c.limit, format, 0.85f);
      ASSERT_TRUE(result.ok) << c.width << "x" << c.height << ": " << result.error;
      EXPECT_EQ(result.width, c.expectedWidth) << c.width << "x" << c.height;
      EXPECT_EQ(result.height, c.expectedHeight) << c.width << "x" << c.height;
      std::int32_t width = 0;
      std::int32_t height = 0;
      // Reads the size from the encoded bytes too, since the result's own fields could agree with
      // the request while the file does not.
      ASSERT_TRUE(ReadImageSize(result.bytes, width, height));
      EXPECT_EQ(width, c.expectedWidth);
      EXPECT_EQ(height, c.expectedHeight);
      // Re-encoded in the requested format even when the size stays.
      EXPECT_EQ(result.bytes[0], std::string(format) == "jpeg" ? 0xFF : 0x89);
    }
  }
}

TEST(ScaleImageToLongEdge, NeedsAReadableSizeAndAPositiveLimit) {
  for (const auto& [bytes, limit] : std::vector<std::pair<Bytes, std::int32_t>>{
           {FlatPng(10, 10), 0}, {FlatPng(10, 10), -5}, {Bytes{}, 100}, {Bytes(64, 1), 100}}) {
    const EncodedImage result = ScaleImageToLongEdge(bytes, limit, "png", 0.85f);
    EXPECT_FALSE(result.ok);
    // A limit of zero or less gives the same text as unreadable bytes, although the 10 x 10
    // picture itself can be read.
    EXPECT_EQ(result.error, "cannot read the image size");
  }
}

}  // namespace
}  // namespace Korvane
