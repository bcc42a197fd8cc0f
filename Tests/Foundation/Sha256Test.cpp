/*
 * Checks SHA-256 digests against published ones and holds the portable block function and the one
 * built on processor instructions to the same results. Messages are hashed in one call, or through
 * an object that is fed by Update and read by HexDigest. The comparison with the processor's
 * instructions is skipped where they are absent.
 */
#include "Foundation/Sha256.h"

#include "Platform/Cpu/Sha256Extensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Korvane {
namespace {

struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-4 example messages and their published digests.
std::vector<Vector> FipsVectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

// Hashes the message with the given block function instead of the default choice, so the portable
// code is tested even on a processor with extensions.
std::string DigestOn(Sha256BlockFunction blocks, const std::string& message) {
  Sha256 hash(blocks);
  hash.Update(message.data(), message.size());
  return hash.HexDigest();
}

TEST(Sha256, MatchesThePublishedVectors) {
  for (const Vector& v : FipsVectors()) {
    EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.message.substr(0, 20);
    EXPECT_EQ(Sha256Hex(v.message.data(), v.message.size()), v.digest);
    EXPECT_EQ(DigestOn(&Sha256PortableBlocks, v.message), v.digest) << "portable";
  }
}

TEST(Sha256, ProcessorExtensionsGiveTheSameDigests) {
  // Must come first, because executing the instructions on a processor without them would end the
  // process.
  if (!Platform::Cpu::HasSha256Extensions()) GTEST_SKIP() << "no SHA extensions on this processor";
  EXPECT_EQ(Sha256FastestBlocks(), &Platform::Cpu::Sha256ExtensionBlocks);
  for (const Vector& v : FipsVectors()) {
    EXPECT_EQ(DigestOn(&Platform::Cpu::Sha256ExtensionBlocks, v.message), v.digest) << v.message.substr(0, 20);
  }
  std::mt19937 random(7);
  // Padding adds one byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 + 1 + 8)
  // and 56 spill into a second. 119 is the same edge one block later.
  for (std::size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 128u, 1000u, 4099u}) {
    std::string message(length, '\0');
    for (char& c : message) c = static_cast<char>(random());
    EXPECT_EQ(DigestOn(&Platform::Cpu::Sha256ExtensionBlocks, message), DigestOn(&Sha256PortableBlocks, message)) << length;
  }
}

TEST(Sha256, PiecewiseUpdatesGiveTheSameDigest) {
  std::string message(1000, '\0');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 31 + 7);
  const std::string whole = Sha256Hex(message);
  // Pieces of 63 and 65 bytes drift against the 64-byte blocks, so updates start and end at
  // changing places within a block.
  for (std::size_t piece : {1u, 63u, 64u, 65u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      // The last piece may be shorter: with 63, fifteen pieces cover 945 bytes and 55 remain.
      hash.Update(message.data() + at, std::min(piece, message.size() - at));
    }
    EXPECT_EQ(hash.HexDigest(), whole) << piece;
  }
}

TEST(Sha256, TheDigestIsFinalOnceTaken) {
  Sha256 hash;
  hash.Update("abc", 3);
  const std::string first = hash.HexDigest();
  // Input after the digest was taken has no effect; a new message needs a new object.
  hash.Update("more", 4);
  EXPECT_EQ(hash.HexDigest(), first);
  EXPECT_EQ(first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace Korvane
