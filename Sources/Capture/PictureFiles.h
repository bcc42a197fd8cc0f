#pragma once
// Whole-file reading of saved pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane {

// Files above this are never read whole (512 MiB).
inline constexpr std::uint64_t kMaxReadFileBytes = 0x20000000;

// The whole file at a UTF-8 path. Empty when it cannot be opened, is empty or above
// kMaxReadFileBytes, when the read fails, or on any exception while reading.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

}  // namespace Korvane
