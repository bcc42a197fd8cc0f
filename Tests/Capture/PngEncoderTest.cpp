/*
 * Tests the PNG writer from the bottom up: checksums, Deflate and the zlib stream, then row
 * filters and whole files. Output is judged in two ways: zlib, libpng and pngfix must read it
 * back, and plain reference versions of the match search and the filter choice must arrive at the
 * same tokens and filter types. The second way is stricter, because a stream can inflate correctly
 * and still break the search rules. A deliberate change to the candidate order, the 128-candidate
 * cap or the tie rules must therefore be made in the reference functions too.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <set>

#include "Capture/Adler32.h"
#include "Capture/Crc32.h"
#include "Capture/Deflate.h"
#include "Capture/PngEncoder.h"
#include "Capture/ZlibStream.h"
#include "ReferenceCodecs.h"

namespace Korvane {
namespace {

using Testing::Bytes;
using Testing::DeflateToken;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// A picture with flat areas, gradients, edges and a little noise, like a render.
Bytes RenderLike(std::int32_t width, std::int32_t height, int channels) {
  Bytes pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
  const Bytes noise = Testing::NoiseBytes(pixels.size(), 7);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)];
      // Tiles of 17 x 11 pixels; those whose column and row numbers add up to a multiple of three
      // are flat, which puts hard edges between them and the gradients.
      const bool wall = (x / 17 + y / 11) % 3 == 0;
      p[0] = wall ? 200 : static_cast<std::uint8_t>(40 + y * 3);
      p[1] = wall ? 190 : static_cast<std::uint8_t>(60 + x);
      p[2] = static_cast<std::uint8_t>(wall ? 180 : (x * y) & 0xFF);
      if (channels == 4) p[3] = static_cast<std::uint8_t>(x % 5 == 0 ? 128 : 255);
      // Changes at most the two lowest bits of the first channel, on every seventh diagonal. The
      // index x + y stays below the pixel count, and a diagonal shares one noise byte.
      if ((x + y) % 7 == 0) p[0] = static_cast<std::uint8_t>(p[0] ^ (noise[std::size_t(x + y)] & 3));
    }
  }
  return pixels;
}

// The ASSERT leaves this helper but not the test that called it, so a picture that does not decode
// is reported here and the caller goes on.
void ExpectLibpngReadsBack(const Bytes& png, const Bytes& pixels, std::uint32_t width, std::uint32_t height, int channels) {
  const Testing::DecodedPng decoded = Testing::LibpngDecode(png);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
  EXPECT_EQ(decoded.colourType, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  // Compares just the bytes the picture needs, so a caller may pass a longer buffer.
  EXPECT_EQ(decoded.pixels, Bytes(pixels.begin(), pixels.begin() + long(width * height * std::uint32_t(channels))));
  std::string report;
  EXPECT_TRUE(Testing::PngfixAccepts(png, report)) << report;
}

TEST(Checksums, AgreeWithZlib) {
  // Runs past 5552 bytes of 0xFF are where a late modulo would overflow.
  for (const Bytes& data : {Bytes{}, FromText("a"), FromText("123456789"), Repeat(0xFF, 5552), Repeat(0xFF, 5553),
                            Repeat(0xFF, 100000), Testing::NoiseBytes(123457, 3)}) {
    EXPECT_EQ(Crc32(data), Testing::ZlibCrc32(data)) << data.size();
    EXPECT_EQ(Adler32(data), Testing::ZlibAdler32(data)) << data.size();
  }
  EXPECT_EQ(Crc32(FromText("123456789")), 0xCBF43926u);  // the CRC-32 check value
  // Adler-32 starts its low sum at 1, so no input gives 1 and not 0.
  EXPECT_EQ(Adler32({}), 1u);
}

TEST(ZlibStream, EmptyInputIsTheMinimalStream) {
  Bytes out;
  ZlibStream({}, out);
  // Two header bytes (0x7801 is 31 x 991, as the header check demands), the empty fixed block 03
  // 00, and the Adler-32 value 1 with its high byte first.
  EXPECT_EQ(out, (Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  Bytes inflated{1};
  EXPECT_TRUE(Testing::ZlibInflate(out, inflated));
  EXPECT_TRUE(inflated.empty());
}

TEST(ZlibStream, InflatesWithZlibToItsInput) {
  Bytes longRuns;
  // Runs of 300 equal bytes are longer than the longest match of 258, so a run cannot be covered
  // by one match.
  for (int i = 0; i < 5000; ++i) longRuns.push_back(static_cast<std::uint8_t>((i / 300) % 4));
  Bytes periodic;
  // The modulo 6 keeps the terminating zero of the literal out. The text repeats every six bytes
  // and goes on well past the 32768-byte window.
  for (int i = 0; i < 70000; ++i) periodic.push_back(static_cast<std::uint8_t>("abcabd"[i % 6]));
  const Bytes noise = Testing::NoiseBytes(40000, 11);
  Bytes farRepeat = noise;  // matches at the far end of the window
  farRepeat.insert(farRepeat.end(), noise.begin(), noise.begin() + 5000);
  // Lengths 259 and 261 sit at the end of a longest match: a literal and 258 bytes use up 259
  // exactly, while 261 leaves two bytes, too few for a match.
  for (const Bytes& data : {FromText("x"), FromText("xy"), FromText("xyz"), FromText("xyzxyz"), Repeat(0, 300),
                            Repeat(7, 259), Repeat(7, 261), longRuns, periodic, noise, farRepeat,
                            RenderLike(300, 200, 3)}) {
    Bytes stream;
    ZlibStream(data, stream);
    // Two header bytes and four of Adler-32 are there whatever lies between them.
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x01);
    Bytes inflated;
    ASSERT_TRUE(Testing::ZlibInflate(stream, inflated)) << data.size();
    EXPECT_EQ(inflated, data);
  }
}

TEST(ZlibStream, AppendsToWhatIsThere) {
  Bytes out{0xAA};
  ZlibStream(FromText("hello"), out);
  EXPECT_EQ(out[0], 0xAA);
  Bytes inflated;
  // Skips the byte that was there before; the stream must be complete without it.
  EXPECT_TRUE(Testing::ZlibInflate(Bytes(out.begin() + 1, out.end()), inflated));
  EXPECT_EQ(inflated, FromText("hello"));
}

}  // namespace
}  // namespace Korvane

namespace Korvane::Testing {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// DeflateToken; that is why the anonymous namespace is closed before it and opened again after.
void PrintTo(const DeflateToken& t, std::ostream* os) {
  // Distance 0 marks a literal, since a match reaches back at least one byte.
  if (t.distance == 0) {
    *os << "lit " << t.literalOrLength;
  } else {
    *os << "match " << t.literalOrLength << "@" << t.distance;
  }
}
}  // namespace Korvane::Testing

namespace Korvane {
namespace {

// Compresses the data and reads the tokens back out of the bits, so tests can compare the choices
// made and not just the inflated result. It returns a value, so it has to use EXPECT; ASSERT needs
// a void function.
std::vector<DeflateToken> TokensOf(const Bytes& data) {
  Bytes deflated;
  Deflate(data, deflated);
  std::vector<DeflateToken> tokens;
  EXPECT_TRUE(Testing::FixedBlockTokens(deflated, tokens));
  return tokens;
}

TEST(Deflate, EmptyInputIsHeaderAndEndOfBlock) {
  Bytes out;
  Deflate({}, out);
  // Bits fill a byte from the lowest: 1 for the last block, 01 for fixed codes, then seven zero
  // bits for end of block. These ten bits take two bytes.
  EXPECT_EQ(out, (Bytes{0x03, 0x00}));
}

TEST(Deflate, ThreeHundredEqualBytes) {
  // One literal, then the longest match (258) at distance 1, then the remaining 41.
  EXPECT_EQ(TokensOf(Repeat('a', 300)), (std::vector<DeflateToken>{{'a', 0}, {258, 1}, {41, 1}}));
}

TEST(Deflate, GreedyMatchesAsSearched) {
  struct Case {
    const char* text;
    std::vector<DeflateToken> tokens;
  };
  // In the last case "abc" at position 9 copies from position 5 and stops at the underscore. The
  // remaining "de" is shorter than three bytes and becomes literals. In the case before it,
  // position 12 first meets the "abc" at 7, then the six bytes at 0.
  const std::vector<Case> cases = {
      // Shorter than three bytes: literals only.
      {"ab", {{'a', 0}, {'b', 0}}},
      // Equal lengths: the nearest candidate (found first) is kept.
      {"abcd_abcd_abcd", {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'_', 0}, {9, 5}}},
      // A longer match further back replaces a shorter, nearer one.
      {"abcdef1abcX2abcdef", {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'e', 0}, {'f', 0}, {'1', 0}, {3, 7},
                              {'X', 0}, {'2', 0}, {6, 12}}},
      // Greedy, not lazy: the match at "bc" is taken although "bcde" follows one later.
      {"xbcdeabc_abcde", {{'x', 0}, {'b', 0}, {'c', 0}, {'d', 0}, {'e', 0}, {'a', 0}, {'b', 0}, {'c', 0}, {'_', 0},
                          {3, 4}, {'d', 0}, {'e', 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TokensOf(FromText(c.text)), c.tokens) << c.text;
}

TEST(Deflate, WindowReachesExactly32768Back) {
  const Bytes marker = Testing::NoiseBytes(300, 5);
  for (const std::size_t distance : {std::size_t{32768}, std::size_t{32769}}) {
    Bytes data = marker;
    // The filler takes up the distance less the marker's own 300 bytes, so the second marker
    // starts exactly that distance after the first.
    const Bytes filler = Testing::NoiseBytes(distance - marker.size(), 9);
    data.insert(data.end(), filler.begin(), filler.end());
    data.insert(data.end(), marker.begin(), marker.end());
    bool found = false;
    // The marker is longer than 258, so a match that can reach it has the full length. One byte
    // further back the same marker must not be used.
    for (const DeflateToken& t : TokensOf(data)) found = found || (t.distance == int(distance) && t.literalOrLength == 258);
    EXPECT_EQ(found, distance == 32768) << distance;
  }
}

// The match search written out plainly, one byte compared at a time, as the rules state it.
std::vector<DeflateToken> ReferenceTokens(const Bytes& data) {
  // Holds the rules that Deflate's tokens must follow. heads gives the latest position for a hash;
  // prev, a ring indexed by the low 15 bits of a position, gives the one before it with the same
  // hash. A value of -1 ends a chain.
  const std::size_t n = data.size();
  std::vector<std::int32_t> heads(32768, -1);
  std::vector<std::int32_t> prev(32768, -1);
  // Packs three bytes into 24 bits and keeps the top 15 bits of the product, which index the 32768
  // heads. It reads p + 2, so callers first check that three bytes are left. Different triples can
  // share a hash.
  auto hash = [&](std::size_t p) {
    const std::uint32_t v = (std::uint32_t(data[p]) << 16) | (std::uint32_t(data[p + 1]) << 8) | data[p + 2];
    return (v * 0x9E3779B1u) >> 17;
  };
  auto insert = [&](std::size_t p) {
    if (p + 3 > n) return;
    // The old head must be saved before it is replaced; the other way round the position would
    // link to itself.
    prev[p & 0x7FFF] = heads[hash(p)];
    heads[hash(p)] = std::int32_t(p);
  };
  std::vector<DeflateToken> tokens;
  std::size_t p = 0;
  while (p < n) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (p + 3 <= n) {
      const std::size_t maxLength = std::min<std::size_t>(258, n - p);
      std::int32_t candidate = heads[hash(p)];
      int looked = 0;
      // Walks from the nearest candidate to farther ones. A candidate exactly 32768 back still has
      // its own ring slot, because position p, which shares that slot, is inserted after its
      // search.
      while (candidate >= 0 && p - std::size_t(candidate) <= 32768 && looked < 128) {
        ++looked;
        const std::size_t c = std::size_t(candidate);
        // A candidate can beat the best length only if it also agrees on the byte just after it.
        // The index stays inside the data because the loop ends once maxLength is reached.
        if (bestLength == 0 || data[c + bestLength] == data[p + bestLength]) {
          std::size_t length = 0;
          while (length < maxLength && data[c + length] == data[p + length]) ++length;
          // Strictly longer is needed, so among equal lengths the nearer candidate stays.
          if (length > bestLength) {
            bestLength = length;
            bestDistance = p - c;
            if (length == maxLength) break;
          }
        }
        candidate = prev[c & 0x7FFF];
      }
    }
    // Shared hashes can yield matches of one or two bytes; these are dropped and a literal is
    // written.
    if (bestLength >= 3) {
      tokens.push_back({int(bestLength), int(bestDistance)});
      // Positions inside the match are entered too, so later matches can start in the middle of
      // this one.
      for (std::size_t q = p; q < p + bestLength; ++q) insert(q);
      p += bestLength;
    } else {
      tokens.push_back({data[p], 0});
      insert(p);
      p += 1;
    }
  }
  return tokens;
}

TEST(Deflate, SameTokensAsThePlainSearch) {
  // Low-entropy noise makes long chains (the 128-candidate cap matters), runs make long
  // matches, and a large input makes the window slide.
  Bytes lowEntropy = Testing::NoiseBytes(200000, 8);
  // Two bits a byte leave 64 different triples, so a full window holds about 512 positions of
  // each, four times the cap.
  for (auto& b : lowEntropy) b &= 0x03;
  Bytes mixed = RenderLike(512, 256, 3);
  const Bytes noise = Testing::NoiseBytes(70000, 12);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), lowEntropy.begin(), lowEntropy.begin() + 50000);
  for (const Bytes& data : {lowEntropy, mixed, Repeat(0, 100000), FromText("abababababababababababcab")}) {
    EXPECT_EQ(TokensOf(data), ReferenceTokens(data)) << data.size();
  }
}

TEST(PaethPredictor, TiesGoToLeftThenUp) {
  EXPECT_EQ(PaethPredictor(10, 10, 10), 10);
  EXPECT_EQ(PaethPredictor(8, 8, 2), 8);    // p = 14: pa = pb = 6 < pc = 12: left
  EXPECT_EQ(PaethPredictor(6, 3, 5), 3);    // p = 4: pb = pc = 1 < pa = 2: up
  EXPECT_EQ(PaethPredictor(1, 2, 0), 2);    // p = 3: pa 2, pb 1, pc 3: up
  EXPECT_EQ(PaethPredictor(9, 3, 6), 6);    // p = 6: pa 3, pb 3, pc 0: upper left
  // Here p = 150: pa = pb = 50, pc = 0, so the upper left wins.
  EXPECT_EQ(PaethPredictor(200, 100, 150), 150);
}

// The buffer holds exactly 4 x 4 RGB pixels, so each call breaks one condition. In the last, 2^30
// x 4 x 4 is 2^34 bytes, which is 0 in 32 bits and would seem to fit.
TEST(EncodePng, RefusesBadArguments) {
  const Bytes pixels(3 * 4 * 4, 0);
  Bytes out{1, 2, 3};
  EXPECT_FALSE(EncodePng(pixels, 4, 4, 2, out));
  EXPECT_TRUE(out.empty());
  out = {1};
  EXPECT_FALSE(EncodePng(pixels, 4, 4, 5, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(EncodePng(pixels, 0, 4, 3, out));
  EXPECT_FALSE(EncodePng(pixels, 4, -1, 3, out));
  EXPECT_FALSE(EncodePng(Bytes(pixels.begin(), pixels.end() - 1), 4, 4, 3, out));
  EXPECT_FALSE(EncodePng(pixels, 4, 4, 4, out));  // 48 bytes are too few for RGBA
  EXPECT_TRUE(out.empty());
  // Sizes whose product overflows 32 bits are measured in 64.
  EXPECT_FALSE(EncodePng(pixels, 0x40000000, 4, 4, out));
  EXPECT_TRUE(out.empty());
}

TEST(EncodePng, FileLayout) {
  Bytes out;
  ASSERT_TRUE(EncodeRgbPng(Bytes{0, 0, 0}, 1, 1, out));
  // 8 bytes of signature and the IHDR chunk: 4 of length, 4 of type, 13 of data and 4 of CRC.
  const Bytes head(out.begin(), out.begin() + 33);
  const Bytes expectedHead = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,  // signature
                              0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0,
                              0x90, 0x77, 0x53, 0xDE};  // CRC of the IHDR type and data
  EXPECT_EQ(head, expectedHead);
  const Bytes tail(out.end() - 12, out.end());
  EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  // The next chunk starts at 33 and its type follows the four length bytes.
  EXPECT_EQ(std::string(out.begin() + 37, out.begin() + 41), "IDAT");
}

TEST(EncodePng, FilterChoice) {
  std::vector<int> filters;
  Bytes out;
  // Every filter gives 0 0 0 for a black pixel: the lowest type wins the tie.
  ASSERT_TRUE(EncodeRgbPng(Bytes{0, 0, 0}, 1, 1, out));
  ASSERT_TRUE(Testing::PngRowFilters(out, 3, filters));
  EXPECT_EQ(filters, std::vector<int>{0});

  // Rows that repeat: from the second on, "up" scores 0.
  Bytes repeating;
  const Bytes row = Testing::NoiseBytes(8 * 3, 21);
  for (int y = 0; y < 4; ++y) repeating.insert(repeating.end(), row.begin(), row.end());
  ASSERT_TRUE(EncodeRgbPng(repeating, 8, 4, out));
  ASSERT_TRUE(Testing::PngRowFilters(out, 24, filters));
  // With zeros above, up equals none on the first row and loses the tie. The rest of that row's
  // choice depends on the noise, so it is taken as found.
  EXPECT_NE(filters[0], 2);
  EXPECT_EQ(filters, (std::vector<int>{filters[0], 2, 2, 2}));

  // On the first row (zeros above) Paeth equals sub and up equals none: a ramp ties sub with
  // Paeth and takes sub; a bright pixel before a black one ties none with up and takes none.
  Bytes ramp;
  for (int x = 0; x < 16; ++x) ramp.insert(ramp.end(), {std::uint8_t(x * 10), std::uint8_t(x * 10), std::uint8_t(x * 10)});
  ASSERT_TRUE(EncodeRgbPng(ramp, 16, 1, out));
  ASSERT_TRUE(Testing::PngRowFilters(out, 48, filters));
  // Sub leaves 10 in each byte after the first pixel, 15 x 3 x 10 = 450 in all, while none scores
  // 3384.
  EXPECT_EQ(filters, std::vector<int>{1});
  ASSERT_TRUE(EncodeRgbPng(Bytes{5, 5, 5, 0, 0, 0}, 2, 1, out));
  ASSERT_TRUE(Testing::PngRowFilters(out, 6, filters));
  // None and up both score 15; sub scores 30, because 0 - 5 wraps to 251 and counts as 5 again.
  EXPECT_EQ(filters, std::vector<int>{0});
}

// The filter choice written out plainly: every type, every byte, the lowest sum, ties low.
std::vector<int> ReferenceFilters(const Bytes& pixels, std::size_t width, std::size_t height, std::size_t channels) {
  const std::size_t rowBytes = width * channels;
  std::vector<int> types;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint64_t best = UINT64_MAX;
    int bestType = 0;
    for (int type = 0; type < 5; ++type) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < rowBytes; ++i) {
        const int x = pixels[y * rowBytes + i];
        // The left neighbour is the same channel of the pixel before, thus channels bytes back.
        // Neighbours outside the picture count as 0.
        const int a = i >= channels ? pixels[y * rowBytes + i - channels] : 0;
        const int b = y > 0 ? pixels[(y - 1) * rowBytes + i] : 0;
        const int c = (y > 0 && i >= channels) ? pixels[(y - 1) * rowBytes + i - channels] : 0;
        const int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2
                                                                                        : PaethPredictor(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c));
        // The difference wraps to a byte and is weighed by its distance from 0 either way: 3
        // counts 3 and 253 also counts 3.
        const int v = (x - predicted) & 0xFF;
        sum += std::uint64_t(v < 128 ? v : 256 - v);
      }
      // Being strict, this keeps the lower type when two sums are equal.
      if (sum < best) {
        best = sum;
        bestType = type;
      }
    }
    types.push_back(bestType);
  }
  return types;
}

TEST(EncodePng, SameFiltersAsThePlainChoice) {
  for (const int channels : {3, 4}) {
    Bytes pixels = RenderLike(301, 97, channels);
    const Bytes noise = Testing::NoiseBytes(pixels.size(), 13);
    // Roughens the first third of the bytes, which are the upper rows, by 0 to 7, so that the rows
    // do not favour the same filter.
    for (std::size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = static_cast<std::uint8_t>(pixels[i] + (noise[i] & 7));
    Bytes out;
    ASSERT_TRUE(EncodePng(pixels, 301, 97, channels, out));
    std::vector<int> filters;
    ASSERT_TRUE(Testing::PngRowFilters(out, 301u * std::uint32_t(channels), filters));
    const std::vector<int> expected = ReferenceFilters(pixels, 301, 97, std::size_t(channels));
    EXPECT_EQ(filters, expected);
    // Without this the comparison could pass on a picture where one filter wins everywhere.
    EXPECT_GT(std::set<int>(expected.begin(), expected.end()).size(), 2u);  // the picture exercises several types
  }
}

TEST(EncodePng, LibpngAndPngfixReadBackExactPixels) {
  struct Case {
    std::int32_t width;
    std::int32_t height;
    int channels;
  };
  for (const Case c : {Case{1, 1, 3}, Case{1, 1, 4}, Case{3, 5, 3}, Case{17, 9, 4}, Case{640, 360, 3}, Case{257, 129, 4}}) {
    const Bytes pixels = RenderLike(c.width, c.height, c.channels);
    Bytes out;
    ASSERT_TRUE(EncodePng(pixels, c.width, c.height, c.channels, out));
    ExpectLibpngReadsBack(out, pixels, std::uint32_t(c.width), std::uint32_t(c.height), c.channels);
  }
  // Noise does not compress; extra input bytes beyond the picture are ignored.
  Bytes noise = Testing::NoiseBytes(64 * 64 * 3 + 10, 4);
  Bytes out;
  ASSERT_TRUE(EncodeRgbPng(noise, 64, 64, out));
  // The buffer has 12298 bytes and the picture 12288; the helper compares the latter.
  ExpectLibpngReadsBack(out, noise, 64, 64, 3);
}

}  // namespace
}  // namespace Korvane
