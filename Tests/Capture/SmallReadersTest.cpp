/*
 * Checks the BMP decoder and the JPEG size probe on files built in memory. MakeBmp and ExpectedRgb
 * work from the same pixel formula, one in the file's layout and the other in the decoder's output
 * layout, so a change to the formula has to be made in both. Refusals mostly start from a good
 * file with one thing changed, which ties each failure to one rule. The JPEG probe is compared
 * with libjpeg on encoded pictures and then walked through handwritten marker sequences.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "Capture/BmpReader.h"
#include "Capture/JpegProbe.h"
#include "ReferenceCodecs.h"

namespace Korvane {
namespace {

using Testing::Bytes;

// Stores the low byte first: v = 0x0102 with two bytes becomes 02 01. The vector is not grown, so
// at + bytes must lie within it.
void PutLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The defaults describe a file the decoder accepts: 54 bytes of headers and two rows of 12, 78
// bytes in all. The masks are in file order, red, green, blue, and are written only when
// compression is 3.
struct BmpSpec {
  std::int32_t width = 3;
  std::int32_t height = 2;  // negative: rows top-down
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 40;
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
};

// Pixel (x, y) of row-top-down picture coordinates is B = x, G = y, R = 100 + x + y; rows
// are stored as the height's sign says, each padded to 4 bytes with 0xEE.
Bytes MakeBmp(const BmpSpec& s) {
  const std::uint32_t bytesPerPixel = s.bitsPerPixel / 8;
  // The three 4-byte masks follow the information header, which moves the pixels of a 40-byte
  // header from offset 54 to 66.
  const std::uint32_t masksBytes = s.compression == 3 ? 12 : 0;
  const std::uint32_t dataOffset = 14 + s.headerSize + masksBytes;
  // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
  // in 32 bits.
  const std::int64_t rows = s.height < 0 ? -std::int64_t(s.height) : s.height;
  // Rounds a row up to a multiple of 4: width 3 at 24 bits is 9 bytes and becomes 12, width 5 is
  // 15 and becomes 16.
  const std::uint32_t stride = (std::uint32_t(s.width) * bytesPerPixel + 3) / 4 * 4;
  // Filled with 0xEE so that padding taken for pixels shows up as a wrong colour.
  Bytes b(dataOffset + stride * std::size_t(rows), 0xEE);
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, std::uint32_t(b.size()), 4);
  PutLe(b, 6, 0, 4);
  PutLe(b, 10, dataOffset, 4);
  PutLe(b, 14, s.headerSize, 4);
  PutLe(b, 18, std::uint32_t(s.width), 4);
  PutLe(b, 22, std::uint32_t(s.height), 4);
  PutLe(b, 26, 1, 2);
  PutLe(b, 28, s.bitsPerPixel, 2);
  PutLe(b, 30, s.compression, 4);
  // Clears the rest of the information header, which would otherwise keep the 0xEE filler; with a
  // 124-byte header that is offsets 34 to 137.
  for (std::size_t at = 34; at < 14 + s.headerSize; ++at) b[at] = 0;
  if (s.compression == 3) {
    for (int i = 0; i < 3; ++i) PutLe(b, 14 + s.headerSize + 4 * std::size_t(i), s.masks[i], 4);
  }
  for (std::int64_t y = 0; y < rows; ++y) {
    // A positive height stores the bottom row first, so with two rows picture row 0 goes to stored
    // row 1.
    const std::int64_t stored = s.height < 0 ? y : rows - 1 - y;
    std::uint8_t* p = b.data() + dataOffset + std::size_t(stored) * stride;
    for (std::int32_t x = 0; x < s.width; ++x, p += bytesPerPixel) {
      // Depths the reader refuses still get rows of their own size.
      const std::uint8_t sample[4] = {std::uint8_t(x), std::uint8_t(y), std::uint8_t(100 + x + y), 0x55};
      // At 24 bits the 0x55 is left out; at 32 bits it fills the fourth byte, which must not reach
      // the decoded output.
      std::memcpy(p, sample, bytesPerPixel);
    }
  }
  return b;
}

// The decoder's output has the top row first, no padding, and red before blue, the reverse of the
// file. Pixel (1, 0) is 101, 0, 1.
Bytes ExpectedRgb(std::int32_t width, std::int32_t rows) {
  Bytes rgb;
  for (std::int32_t y = 0; y < rows; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      rgb.insert(rgb.end(), {std::uint8_t(100 + x + y), std::uint8_t(y), std::uint8_t(x)});
    }
  }
  return rgb;
}

TEST(DecodeBmp, ReadsTheAcceptedLayoutsTopToBottom) {
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  BmpSpec bottomUp24;  // width 3: 9 bytes a row plus 3 of padding
  BmpSpec topDown24;
  topDown24.height = -2;
  BmpSpec plain32;
  plain32.bitsPerPixel = 32;
  plain32.height = 4;
  BmpSpec fields32;
  fields32.bitsPerPixel = 32;
  fields32.compression = 3;
  fields32.height = -3;
  BmpSpec v5Header;  // a larger information header
  v5Header.headerSize = 124;
  v5Header.width = 5;
  for (const Case& c : {Case{"24-bit bottom-up", bottomUp24}, Case{"24-bit top-down", topDown24},
                        Case{"32-bit", plain32}, Case{"32-bit bit fields", fields32}, Case{"124-byte header", v5Header}}) {
    const Bytes file = MakeBmp(c.spec);
    std::int32_t width = -1;
    std::int32_t height = -1;
    Bytes rgb;
    ASSERT_TRUE(DecodeBmp(file, width, height, rgb)) << c.name;
    const std::int32_t rows = c.spec.height < 0 ? -c.spec.height : c.spec.height;
    EXPECT_EQ(width, c.spec.width) << c.name;
    EXPECT_EQ(height, rows) << c.name;
    // Comparing whole vectors checks the length too, so padding left in the output fails.
    EXPECT_EQ(rgb, ExpectedRgb(c.spec.width, rows)) << c.name;
  }
}

TEST(DecodeBmp, BottomUpFirstOutputRowIsTheLastStoredRow) {
  const Bytes file = MakeBmp(BmpSpec{});
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes rgb;
  ASSERT_TRUE(DecodeBmp(file, width, height, rgb));
  // Stored row 1 (the second, at offset 66) holds picture row 0.
  EXPECT_EQ(rgb[0], file[54 + 12 + 2]);
  // Red is what tells the rows apart: it is 100 in picture row 0 and 101 in row 1, while blue is 0
  // at x = 0 in both.
  EXPECT_EQ(rgb[2], file[54 + 12 + 0]);
}

TEST(DecodeBmp, RefusesEverythingElse) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Builds the file from a changed spec, so offsets, row sizes and masks still agree with each
  // other.
  auto with = [](auto change) {
    BmpSpec s;
    change(s);
    return MakeBmp(s);
  };
  // Overwrites bytes in a finished file and leaves the rest, so the header can contradict the
  // data. The file is taken by value, which keeps good intact for the next case.
  auto patched = [](Bytes b, std::size_t at, std::uint32_t v, int n) {
    PutLe(b, at, v, n);
    return b;
  };
  const Bytes good = MakeBmp(BmpSpec{});
  cases.push_back({"empty", {}});
  cases.push_back({"53 bytes", Bytes(good.begin(), good.begin() + 53)});
  // Written low byte first, this keeps the 'B' and changes only the second letter.
  cases.push_back({"not BM", patched(good, 0, 'B' | ('A' << 8), 2)});
  cases.push_back({"header size 39", patched(good, 14, 39, 4)});
  cases.push_back({"data offset inside the header", patched(good, 10, 53, 4)});
  cases.push_back({"16 bits", with([](BmpSpec& s) { s.bitsPerPixel = 16; })});
  cases.push_back({"8 bits", with([](BmpSpec& s) { s.bitsPerPixel = 8; })});
  cases.push_back({"run-length compression", patched(good, 30, 1, 4)});
  // MakeBmp does write the masks here, so it is the depth that has to cause the refusal.
  cases.push_back({"bit fields at 24 bits", with([](BmpSpec& s) { s.compression = 3; })});
  cases.push_back({"bit fields, red mask 0xFF", with([](BmpSpec& s) {
                     s.bitsPerPixel = 32;
                     s.compression = 3;
                     s.masks[0] = 0x000000FF;
                   })});
  cases.push_back({"bit fields, blue and red swapped", with([](BmpSpec& s) {
                     s.bitsPerPixel = 32;
                     s.compression = 3;
                     s.masks[0] = 0x000000FF;
                     s.masks[2] = 0x00FF0000;
                   })});
  cases.push_back({"bit fields, green mask 0xFF00FF00", with([](BmpSpec& s) {
                     s.bitsPerPixel = 32;
                     s.compression = 3;
                     s.masks[1] = 0xFF00FF00;
                   })});
  {
    // Bit fields need the masks: a 1 x 1 file of 58 bytes has no room for them.
    BmpSpec s;
    s.width = 1;
    s.height = 1;
    s.bitsPerPixel = 32;
    // Made without compression, so no room is left for masks: 54 bytes of headers and one 4-byte
    // pixel. Only then is the compression field set to 3, whose masks would end at 66.
    Bytes b = MakeBmp(s);
    PutLe(b, 30, 3, 4);
    ASSERT_LT(b.size(), 66u);
    cases.push_back({"bit fields without masks", b});
  }
  cases.push_back({"width 0", patched(good, 18, 0, 4)});
  cases.push_back({"negative width", patched(good, 18, std::uint32_t(-3), 4)});
  cases.push_back({"width 100001", patched(good, 18, 100001, 4)});
  cases.push_back({"height 0", patched(good, 22, 0, 4)});
  cases.push_back({"height -100001", patched(good, 22, std::uint32_t(-100001), 4)});
  // Negating this value overflows 32 bits, so it has to be refused before its sign is turned.
  cases.push_back({"height of the lowest 32-bit value", patched(good, 22, std::uint32_t(INT_MIN), 4)});
  // The missing byte is only padding of the last stored row, yet the file is refused: rows must be
  // there in full, padding included.
  cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
  // Three rows need 54 + 36 = 90 bytes and the file has 78.
  cases.push_back({"rows past the end", patched(good, 22, 3, 4)});
  // Added in 32 bits, 0xFFFFFFF0 and the 24 bytes of rows wrap round to 8, which would look as if
  // it were inside the file.
  cases.push_back({"data offset near 4 GiB", patched(good, 10, 0xFFFFFFF0u, 4)});
  for (const Case& c : cases) {
    // The outputs start with values in them, so a refusal must clear them and not just leave them
    // alone.
    std::int32_t width = 7;
    std::int32_t height = 7;
    Bytes rgb{1, 2, 3};
    EXPECT_FALSE(DecodeBmp(c.file, width, height, rgb)) << c.name;
    EXPECT_EQ(width, 0) << c.name;
    EXPECT_EQ(height, 0) << c.name;
    EXPECT_TRUE(rgb.empty()) << c.name;
  }
}

TEST(ProbeJpegSize, ReportsWhatLibjpegDecodes) {
  struct Case {
    int width;
    int height;
    int channels;
    bool progressive;
  };
  for (const Case c : {Case{1, 1, 3, false}, Case{640, 480, 3, false}, Case{33, 17, 1, false}, Case{300, 7, 3, true},
                       Case{4000, 3, 3, false}}) {
    const Bytes jpeg = Testing::LibjpegEncode(Testing::NoiseBytes(std::size_t(c.width * c.height * c.channels), 2),
                                              c.width, c.height, c.channels, 85, c.progressive);
    std::int32_t width = 0;
    std::int32_t height = 0;
    ASSERT_TRUE(ProbeJpegSize(jpeg, width, height));
    // The size is checked twice, against libjpeg's reading of the same bytes and against the size
    // asked for, so a slip in the encoder helper would show as well.
    const Testing::DecodedJpeg decoded = Testing::LibjpegDecode(jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(width, decoded.width);
    EXPECT_EQ(height, decoded.height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// FF D8, then the given segments, then enough padding for the walk's look-ahead.
Bytes JpegOf(std::initializer_list<std::uint8_t> segments) {
  Bytes b(2 + segments.size() + 12, 0);
  b[0] = 0xFF;
  b[1] = 0xD8;
  std::copy(segments.begin(), segments.end(), b.begin() + 2);
  return b;
}

TEST(ProbeJpegSize, WalksTheMarkers) {
  struct Case {
    const char* name;
    Bytes file;
    bool found;
    std::int32_t width;
    std::int32_t height;
  };
  // After a frame marker come a 2-byte length, the sample precision, the height and then the
  // width, high byte first: 01 02 03 04 is height 258 and width 772. A segment's length counts its
  // own two bytes, so the APP0 with length 4 holds just 'J' and 'F', and lengths 0 and 1 are
  // impossible. C4, C8 and CC lie among the frame markers but must be stepped over.
  const std::vector<Case> cases = {
      {"baseline frame", JpegOf({0xFF, 0xC0, 0, 17, 8, 0x01, 0x02, 0x03, 0x04}), true, 0x0304, 0x0102},
      {"progressive frame after an APP0",
       JpegOf({0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC2, 0, 17, 8, 0, 10, 0, 20}), true, 20, 10},
      {"fill bytes before the marker", JpegOf({0xFF, 0xFF, 0xFF, 0xC1, 0, 17, 8, 0, 2, 0, 3}), true, 3, 2},
      {"stray bytes and restart markers", JpegOf({0x00, 0x12, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xC3, 0, 17, 8, 0, 5, 0, 6}),
       true, 6, 5},
      {"DHT, JPG and DAC are not frames",
       JpegOf({0xFF, 0xC4, 0, 2, 0xFF, 0xC8, 0, 2, 0xFF, 0xCC, 0, 2, 0xFF, 0xCF, 0, 17, 8, 0, 7, 0, 9}), true, 9, 7},
      {"segment length 0", JpegOf({0xFF, 0xE1, 0, 0, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1}), false, 0, 0},
      {"segment length 1", JpegOf({0xFF, 0xE1, 0, 1, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1}), false, 0, 0},
      {"segment running past the end", JpegOf({0xFF, 0xE1, 0xFF, 0xF0}), false, 0, 0},
      {"no frame", JpegOf({0xFF, 0xD9}), false, 0, 0},
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1, 0, 0}, false, 0, 0},
      {"three bytes", Bytes{0xFF, 0xD8, 0xFF}, false, 0, 0},
      // A frame header that ends within the last nine bytes is not read.
      {"frame too close to the end", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a probe that finds nothing still writes 0 to both.
    std::int32_t width = -1;
    std::int32_t height = -1;
    EXPECT_EQ(ProbeJpegSize(c.file, width, height), c.found) << c.name;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace Korvane
