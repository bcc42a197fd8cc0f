#pragma once
// SHA-256 (FIPS 180-4), streaming, with the digest as lower-case hex text only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane {

// Compresses `count` consecutive 64-byte blocks into the eight chaining words.
using Sha256BlockFunction = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

// The portable compression and the one the processor runs fastest (SHA extensions where
// present). Both give the same words.
void Sha256PortableBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
Sha256BlockFunction Sha256FastestBlocks();

class Sha256 {
 public:
  Sha256();
  // Runs on the given compression (tests and benchmarks pin a path).
  explicit Sha256(Sha256BlockFunction blocks);

  // Any number of calls with any counts before the digest; ignored once finished.
  void Update(const void* bytes, std::size_t count);
  // 64 lower-case hex characters; the first call finishes, later calls repeat the text.
  std::string HexDigest();

 private:
  Sha256BlockFunction blocks_;
  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::string digest_;
};

std::string Sha256Hex(const void* bytes, std::size_t count);
std::string Sha256Hex(std::string_view bytes);

}  // namespace Korvane
