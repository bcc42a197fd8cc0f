/*
 * Turns picture bytes into separately encoded Base64 slices, and makes the id and digest that go
 * with them. Size, chunk size and chunk count are checked before the first slice is encoded, so a
 * refusal leaves the list empty.
 */
#include "Capture/CaptureChunks.h"

#include <algorithm>

#include "Foundation/Base64.h"
#include "Foundation/RandomHex.h"
#include "Foundation/Sha256.h"

namespace Korvane {

bool SplitImageIntoChunks(std::span<const std::uint8_t> bytes, std::vector<std::string>& chunks, std::string& error,
                          std::size_t chunkBytes) {
  chunks.clear();
  if (bytes.empty()) {
    error = "an empty image has no chunks";
    return false;
  }
  if (bytes.size() > kMaxChunkedImageBytes) {
    error = "the image is " + std::to_string(bytes.size()) + " bytes; the limit is " + std::to_string(kMaxChunkedImageBytes);
    return false;
  }
  // A size of 0 would divide by zero in the count below.
  if (chunkBytes == 0) {
    error = "the chunk size must be at least 1 byte";
    return false;
  }
  // Counted before encoding, so an oversized list is never built.
  const std::size_t count = (bytes.size() + chunkBytes - 1) / chunkBytes;
  // The count rounds up: 32769 bytes in slices of 32768 make 2 chunks, and 3145728 bytes make
  // exactly 96.
  if (count > kMaxCaptureChunks) {
    error = std::to_string(count) + " chunks; the limit is " + std::to_string(kMaxCaptureChunks);
    return false;
  }
  chunks.reserve(count);
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunkBytes) {
    const std::size_t length = std::min(chunkBytes, bytes.size() - offset);
    chunks.push_back(Base64Encode(bytes.data() + offset, length));
  }
  return true;
}

std::string NewCaptureId() { return "cap-" + RandomHex(16); }

std::string Sha256HexOfBytes(std::span<const std::uint8_t> bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

}  // namespace Korvane
