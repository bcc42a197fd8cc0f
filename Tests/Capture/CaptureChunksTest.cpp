/*
 * Cuts pictures of chosen sizes into Base64 chunks and joins them again, then checks the refusals,
 * the shape of capture ids and two SHA-256 digests. The splitter takes the image and a chunk size
 * in bytes and fills two outputs, the chunks and an error text. The tests prefill the chunks with
 * a stale entry so that leftovers show. Two limits are in play, 3145728 bytes and 96 chunks, and
 * either one can refuse an image.
 */
#include <gtest/gtest.h>

#include <set>

#include "Capture/CaptureChunks.h"
#include "Foundation/Base64.h"
#include "ReferenceCodecs.h"

namespace Korvane {
namespace {

using Testing::Bytes;

TEST(SplitImageIntoChunks, CutsFromTheStartIntoBase64Slices) {
  struct Case {
    std::size_t bytes;
    std::size_t chunkBytes;
    std::size_t chunks;
  };
  for (const Case c : {Case{1, 32768, 1}, Case{32768, 32768, 1}, Case{32769, 32768, 2}, Case{3145728, 32768, 96},
                       Case{96000, 1000, 96}, Case{10, 1, 10}}) {
    const Bytes image = Testing::NoiseBytes(c.bytes, 3);
    std::vector<std::string> chunks{"stale"};
    std::string error;
    ASSERT_TRUE(SplitImageIntoChunks(image, chunks, error, c.chunkBytes)) << c.bytes << ": " << error;
    ASSERT_EQ(chunks.size(), c.chunks) << c.bytes;
    Bytes joined;
    for (const std::string& chunk : chunks) {
      EXPECT_EQ(chunk.size() % 4, 0u);
      // Base64Decode adds to joined instead of replacing it, so the chunks must decode one by one
      // and in order to rebuild the image.
      ASSERT_TRUE(Base64Decode(chunk, joined));
    }
    EXPECT_EQ(joined, image) << c.bytes;
  }
  // 32769 bytes: the second chunk is the Base64 of the last byte alone.
  Bytes image(32769, 0);
  image.back() = 0xFF;
  std::vector<std::string> chunks;
  std::string error;
  ASSERT_TRUE(SplitImageIntoChunks(image, chunks, error, kCaptureChunkBytes));
  EXPECT_EQ(chunks[1], "/w==");
  // 32768 bytes are 10922 groups of three with 2 bytes over, which makes 10923 groups of four
  // characters: 43692.
  EXPECT_EQ(chunks[0].size(), 43692u);
}

TEST(SplitImageIntoChunks, RefusalsLeaveNoChunks) {
  struct Case {
    std::size_t bytes;
    std::size_t chunkBytes;
    const char* error;
  };
  // 3145729 bytes would also need 97 chunks of 32768, but the byte limit is the one reported;
  // 100000 bytes pass that limit and fail on their 100 chunks.
  for (const Case c : {Case{0, 32768, "an empty image has no chunks"},
                       Case{3145729, 32768, "the image is 3145729 bytes; the limit is 3145728"},
                       Case{100000, 1000, "100 chunks; the limit is 96"},
                       Case{97, 1, "97 chunks; the limit is 96"},
                       Case{10, 0, "the chunk size must be at least 1 byte"}}) {
    std::vector<std::string> chunks{"stale"};
    std::string error;
    EXPECT_FALSE(SplitImageIntoChunks(Bytes(c.bytes, 1), chunks, error, c.chunkBytes)) << c.bytes;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(chunks.empty()) << c.bytes;
  }
}

TEST(NewCaptureId, CapAnd32LowerCaseHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = NewCaptureId();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.substr(0, 4), "cap-");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Sha256HexOfBytes, DigestsOfKnownInputs) {
  EXPECT_EQ(Sha256HexOfBytes(Bytes{'a', 'b', 'c'}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256HexOfBytes({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace Korvane
