#pragma once
// Preparing an encoded picture for the capture receipt: Base64 chunks, the capture id and
// the picture's digest.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Korvane {

inline constexpr std::size_t kMaxChunkedImageBytes = 3145728;  // 3 MiB
inline constexpr std::size_t kMaxCaptureChunks = 96;
inline constexpr std::size_t kCaptureChunkBytes = 32768;

// Clears chunks; cuts the bytes from the start into slices of chunkBytes (the last one
// shorter) and appends each as padded Base64. False with the reason, and no chunks, for empty
// bytes, more than 3 MiB, a chunk size of 0, or more than 96 chunks.
[[nodiscard]] bool SplitImageIntoChunks(std::span<const std::uint8_t> bytes, std::vector<std::string>& chunks,
                                        std::string& error, std::size_t chunkBytes);

// "cap-" and 32 lower-case hex digits of 16 random bytes.
std::string NewCaptureId();

// The SHA-256 of the bytes as 64 lower-case hex digits.
std::string Sha256HexOfBytes(std::span<const std::uint8_t> bytes);

}  // namespace Korvane
