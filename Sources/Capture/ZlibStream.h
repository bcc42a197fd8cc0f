#pragma once
// A zlib stream (RFC 1950) around the add-on's own deflate compressor.

#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

// Appends 0x78 0x01 (32 KiB window, fastest level, no dictionary), the deflate stream of
// `data`, then the Adler-32 of `data` big-endian.
void ZlibStream(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

}  // namespace Korvane
