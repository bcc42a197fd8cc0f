#pragma once
// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42: reflected polynomial 0xEDB88320).

#include <cstdint>
#include <span>

namespace Korvane {

// Start value 0xFFFFFFFF, final complement; the same value zlib's crc32 gives.
std::uint32_t Crc32(std::span<const std::uint8_t> data);

// Continues a running CRC: pass 0 first, then the previous result (so a chunk's type and
// data can be summed without joining them).
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace Korvane
