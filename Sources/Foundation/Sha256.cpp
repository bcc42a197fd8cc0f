/*
 * Computes SHA-256 over bytes fed in pieces. Update passes full 64-byte blocks to the compression
 * held in blocks_ and keeps a tail of fewer than 64 bytes in buffer_; HexDigest pads that tail,
 * compresses it and turns state_ into text. A non-empty digest_ marks the hash as finished. The
 * compression is picked once per process or given by the caller, and the one-shot helpers run the
 * same sequence on a temporary.
 */
#include "Foundation/Sha256.h"

#include "Platform/Cpu/Sha256Extensions.h"

#include <cstring>

namespace Korvane {
namespace {

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  // The bytes are widened to unsigned before the shifts; a promoted int would run into its sign
  // bit for a first byte of 0x80 or more.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

void Sha256PortableBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(blocks + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
      const std::uint32_t ch = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + s1 + ch + Platform::Cpu::kSha256Round[t] + w[t];
      const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
      const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + maj;
      h = g, g = f, f = e, e = d + t1;
      d = c, c = b, b = a, a = t1 + t2;
    }
    // The result is added to the words the block started from, modulo 2^32, and is the start of
    // the next block.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

Sha256BlockFunction Sha256FastestBlocks() {
  static const Sha256BlockFunction chosen =
      Platform::Cpu::HasSha256Extensions() ? &Platform::Cpu::Sha256ExtensionBlocks : &Sha256PortableBlocks;
  return chosen;
}

Sha256::Sha256() : Sha256(Sha256FastestBlocks()) {}

Sha256::Sha256(Sha256BlockFunction blocks) : blocks_(blocks != nullptr ? blocks : &Sha256PortableBlocks) {
  std::memcpy(state_, kInitial, sizeof(state_));
}

void Sha256::Update(const void* bytes, std::size_t count) {
  if (!digest_.empty() || count == 0) return;  // a finished digest takes nothing more
  auto in = static_cast<const std::uint8_t*>(bytes);
  totalBytes_ += count;
  if (buffered_ > 0) {
    const std::size_t take = count < 64 - buffered_ ? count : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, in, take);
    buffered_ += take, in += take, count -= take;
    if (buffered_ < 64) return;
    blocks_(state_, buffer_, 1);
    buffered_ = 0;
  }
  // Whole blocks straight from the caller's bytes, without copying them.
  const std::size_t whole = count / 64;
  if (whole > 0) {
    blocks_(state_, in, whole);
    in += whole * 64, count -= whole * 64;
  }
  std::memcpy(buffer_, in, count);
  buffered_ = count;
}

std::string Sha256::HexDigest() {
  if (!digest_.empty()) return digest_;
  const std::uint64_t bits = totalBytes_ * 8;
  // Update never leaves a full block waiting, so there is room for this byte.
  buffer_[buffered_++] = 0x80;
  // The length needs the last 8 bytes of a block. A tail of 55 bytes becomes 56 with the 0x80 and
  // fits; 56 become 57, so this block is closed with zeros and the length goes into another one.
  if (buffered_ > 56) {
    std::memset(buffer_ + buffered_, 0, 64 - buffered_);
    blocks_(state_, buffer_, 1);
    buffered_ = 0;
  }
  std::memset(buffer_ + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  blocks_(state_, buffer_, 1);
  buffered_ = 0;

  static const char kHex[] = "0123456789abcdef";
  digest_.reserve(64);
  for (std::uint32_t word : state_) {
    // Highest four bits first, so a word such as 0x0000000a still gives eight characters.
    for (int shift = 28; shift >= 0; shift -= 4) digest_.push_back(kHex[(word >> shift) & 0xF]);
  }
  return digest_;
}

std::string Sha256Hex(const void* bytes, std::size_t count) {
  Sha256 hash;
  hash.Update(bytes, count);
  return hash.HexDigest();
}

std::string Sha256Hex(std::string_view bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

}  // namespace Korvane
