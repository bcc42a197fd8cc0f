#include "Capture/ZlibStream.h"

#include "Capture/Adler32.h"
#include "Capture/Deflate.h"

namespace Korvane {

void ZlibStream(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: level 0 and the check bits that make
  // CMF * 256 + FLG a multiple of 31.
  out.push_back(0x78);
  out.push_back(0x01);
  Deflate(data, out);
  const std::uint32_t adler = Adler32(data);
  out.push_back(static_cast<std::uint8_t>(adler >> 24));
  out.push_back(static_cast<std::uint8_t>(adler >> 16));
  out.push_back(static_cast<std::uint8_t>(adler >> 8));
  out.push_back(static_cast<std::uint8_t>(adler));
}

}  // namespace Korvane
