#pragma once
// The Adler-32 checksum that closes a zlib stream (RFC 1950).

#include <cstdint>
#include <span>

namespace Korvane {

// Sums start at 1 and 0; both are reduced modulo 65521 after every run of at most 5552
// bytes, the longest run whose sums cannot overflow 32 bits.
std::uint32_t Adler32(std::span<const std::uint8_t> data);

}  // namespace Korvane
