#pragma once
// Whole-file reading of saved pictures, and the conversion of the UTF-8 paths the add-on
// holds into the file system's own path form.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Files above this are never read whole (512 MiB).
inline constexpr std::uint64_t kMaxReadFileBytes = 0x20000000;

// The file system's path for a UTF-8 path text. Throws std::system_error
// (illegal_byte_sequence) for text that is not well-formed UTF-8, so a damaged path never
// names some other file.
std::filesystem::path Utf8ToWidePath(std::string_view utf8);

// The whole file at a UTF-8 path. Empty when it cannot be opened, is empty or above
// kMaxReadFileBytes, when the read fails, or on any exception while reading (a path that is
// not UTF-8 among them).
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Writes the bytes as the whole file at a UTF-8 path (made or truncated). False when it
// cannot be opened, the write or the close fails, or on any exception; a file that was
// opened may then be left part-written for the caller to remove.
[[nodiscard]] bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace Korvane
