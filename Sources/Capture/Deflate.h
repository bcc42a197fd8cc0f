#pragma once
// A deflate compressor (RFC 1951) that writes one final block with the fixed Huffman codes:
// greedy LZ77 over hash chains, no lazy matching, no dynamic trees. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

// Appends one complete deflate stream of `data` to `out`. The bytes depend only on `data`:
// the match search is fixed (15-bit multiplicative hash over three bytes, at most 128 chain
// candidates, the first longest match wins). Empty input gives 0x03 0x00. Positions are held
// in 32 bits: past 2 GiB of input no more matches are found, and the stream stays valid.
void Deflate(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

}  // namespace Korvane
