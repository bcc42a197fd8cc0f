#pragma once
// Reads the pixel size of a JPEG from its frame header without decoding it. Pure; any thread.

#include <cstdint>
#include <span>

namespace Korvane {

// Sets width and height to 0 first. Walks the markers from the start-of-image; true with the
// size of the first start-of-frame segment (any SOFn but DHT, JPG and DAC). False for a file
// that does not start with FF D8, a segment length below 2, or no frame before the end.
[[nodiscard]] bool ProbeJpegSize(std::span<const std::uint8_t> bytes, std::int32_t& width, std::int32_t& height);

}  // namespace Korvane
