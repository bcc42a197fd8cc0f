#include "Capture/Deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace Korvane {

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kMaxChainCandidates = 128;
constexpr std::uint32_t kEndOfBlock = 256;

// Length symbols 257..285 and distance codes 0..29 (RFC 1951, 3.2.5).
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                         1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::uint32_t ReverseBits(std::uint32_t code, int length) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// Every table the block writer looks up, built once: Huffman codes arrive most significant
// bit first in RFC 1951, so they are stored bit-reversed for the least-significant-first writer.
struct FixedTables {
  std::array<std::uint16_t, 288> literalCode{};
  std::array<std::uint8_t, 288> literalLength{};
  std::array<std::uint8_t, 30> distanceCode{};
  std::array<std::uint8_t, kMaxMatch + 1> lengthIndex{};     // match length -> index into kLengthBase
  std::array<std::uint8_t, kWindow + 1> distanceIndex{};     // distance -> distance code

  constexpr FixedTables() {
    for (std::uint32_t s = 0; s < 288; ++s) {
      std::uint32_t code = 0;
      int length = 0;
      if (s <= 143) {
        code = 0x30 + s;
        length = 8;
      } else if (s <= 255) {
        code = 0x190 + (s - 144);
        length = 9;
      } else if (s <= 279) {
        code = s - 256;
        length = 7;
      } else {
        code = 0xC0 + (s - 280);
        length = 8;
      }
      literalCode[s] = static_cast<std::uint16_t>(ReverseBits(code, length));
      literalLength[s] = static_cast<std::uint8_t>(length);
    }
    for (std::uint32_t k = 0; k < 30; ++k) distanceCode[k] = static_cast<std::uint8_t>(ReverseBits(k, 5));
    // The largest index whose base does not exceed the value (258 takes symbol 285, not 284).
    std::size_t j = 0;
    for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
      while (j + 1 < kLengthBase.size() && kLengthBase[j + 1] <= length) ++j;
      lengthIndex[length] = static_cast<std::uint8_t>(j);
    }
    std::size_t k = 0;
    for (std::size_t distance = 1; distance <= kWindow; ++distance) {
      while (k + 1 < kDistanceBase.size() && kDistanceBase[k + 1] <= distance) ++k;
      distanceIndex[distance] = static_cast<std::uint8_t>(k);
    }
  }
};

const FixedTables& Tables() {
  static const FixedTables tables;
  return tables;
}

// Appends bits least significant first; whole bytes leave the 32-bit buffer as soon as
// 8 or more bits are pending, so at most 7 bits wait between writes.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // count <= 24.
  void Write(std::uint32_t bits, int count) {
    buffer_ |= bits << pending_;
    pending_ += count;
    while (pending_ >= 8) {
      *out_++ = static_cast<std::uint8_t>(buffer_);
      buffer_ >>= 8;
      pending_ -= 8;
    }
  }

  // Writes out a partly filled last byte, its unused high bits zero.
  std::uint8_t* Finish() {
    if (pending_ > 0) *out_++ = static_cast<std::uint8_t>(buffer_);
    buffer_ = 0;
    pending_ = 0;
    return out_;
  }

 private:
  std::uint8_t* out_;
  std::uint32_t buffer_ = 0;
  int pending_ = 0;
};

inline std::uint32_t HashAt(const std::uint8_t* p) {
  const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
  return (v * 0x9E3779B1u) >> 17;
}

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// Length of the common prefix of a and b, at most limit.
inline std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t i = 0;
  while (i + 8 <= limit) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const std::uint64_t diff = x ^ y;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(__builtin_ctzll(diff) >> 3);
      } else {
        while (a[i] == b[i]) ++i;
        return i;
      }
    }
    i += 8;
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

void Deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  const FixedTables& t = Tables();
  const std::uint8_t* d = data.data();
  const std::size_t n = data.size();

  // Room for the worst case: 3 header bits, 9 bits per byte (a literal above 143; every
  // match costs fewer bits than its bytes as literals would), 7 bits of end of block.
  const std::size_t start = out.size();
  out.resize(start + (10 + 9 * n + 7) / 8);
  BitWriter bits(out.data() + start);

  // Final block (1), block type 1: fixed Huffman codes.
  bits.Write(1, 1);
  bits.Write(1, 2);

  std::vector<std::int32_t> heads(kWindow, -1);
  std::vector<std::int32_t> prev(kWindow, -1);
  auto insert = [&](std::size_t p) {
    if (p + kMinMatch > n) return;
    const std::uint32_t h = HashAt(d + p);
    prev[p & (kWindow - 1)] = heads[h];
    heads[h] = static_cast<std::int32_t>(p);
  };

  std::size_t p = 0;
  while (p < n) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (p + kMinMatch <= n) {
      const std::size_t maxLength = std::min(kMaxMatch, n - p);
      std::int32_t candidate = heads[HashAt(d + p)];
      int looked = 0;
      while (candidate >= 0 && p - static_cast<std::size_t>(candidate) <= kWindow && looked < kMaxChainCandidates) {
        ++looked;
        const std::uint8_t* c = d + candidate;
        // Only a candidate that agrees at the byte where the best match ends can beat it.
        // (From three bytes on, the four bytes up to that one are compared at once: a
        // candidate that differs there cannot be longer either, so nothing else changes.)
        if (bestLength == 0 || (bestLength >= 3 ? Load32(c + bestLength - 3) == Load32(d + p + bestLength - 3)
                                                : c[bestLength] == d[p + bestLength])) {
          const std::size_t length = CommonPrefix(d + p, c, maxLength);
          if (length > bestLength) {
            bestLength = length;
            bestDistance = p - static_cast<std::size_t>(candidate);
            if (length == maxLength) break;
          }
        }
        candidate = prev[static_cast<std::size_t>(candidate) & (kWindow - 1)];
      }
    }

    if (bestLength >= kMinMatch) {
      const std::size_t j = t.lengthIndex[bestLength];
      const std::uint32_t symbol = 257 + static_cast<std::uint32_t>(j);
      bits.Write(t.literalCode[symbol], t.literalLength[symbol]);
      if (kLengthExtra[j] > 0) bits.Write(static_cast<std::uint32_t>(bestLength - kLengthBase[j]), kLengthExtra[j]);
      const std::size_t k = t.distanceIndex[bestDistance];
      bits.Write(t.distanceCode[k], 5);
      if (kDistanceExtra[k] > 0) bits.Write(static_cast<std::uint32_t>(bestDistance - kDistanceBase[k]), kDistanceExtra[k]);
      for (std::size_t q = p; q < p + bestLength; ++q) insert(q);
      p += bestLength;
    } else {
      bits.Write(t.literalCode[d[p]], t.literalLength[d[p]]);
      insert(p);
      p += 1;
    }
  }

  bits.Write(t.literalCode[kEndOfBlock], t.literalLength[kEndOfBlock]);
  std::uint8_t* end = bits.Finish();
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace Korvane
