#include "Capture/JpegProbe.h"

#include <cstddef>

namespace Korvane {

namespace {

std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }

// C0-CF are the frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// conditioning).
bool IsStartOfFrame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// TEM and the restart, SOI and EOI markers stand alone, without a length.
bool HasNoLength(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

}  // namespace

bool ProbeJpegSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;

  const std::uint64_t length = bytes.size();
  std::uint64_t position = 2;
  // The walk needs nine bytes ahead: marker, segment length, precision, height and width.
  while (position + 9 < length) {
    const std::size_t at = static_cast<std::size_t>(position);
    if (bytes[at] != 0xFF) {
      position += 1;
      continue;
    }
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // a fill byte; the second FF may start the marker
      position += 1;
      continue;
    }
    if (HasNoLength(marker)) {
      position += 2;
      continue;
    }
    if (IsStartOfFrame(marker)) {
      // Segment length, sample precision, then the number of lines and samples per line.
      height = static_cast<std::int32_t>(Be16(bytes, at + 5));
      width = static_cast<std::int32_t>(Be16(bytes, at + 7));
      return true;
    }
    const std::uint32_t segmentLength = Be16(bytes, at + 2);
    if (segmentLength < 2) return false;
    position += 2 + std::uint64_t(segmentLength);
  }
  return false;
}

}  // namespace Korvane
