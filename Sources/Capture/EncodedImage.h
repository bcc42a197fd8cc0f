#pragma once
// The result of re-encoding a picture.

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane {

struct [[nodiscard]] EncodedImage {
  bool ok = false;                  // true only when encoded bytes were produced
  std::string error;                // why not, when ok is false
  std::vector<std::uint8_t> bytes;  // the PNG or JPEG file
  std::int32_t width = 0;           // pixel size of the encoded picture, set with ok
  std::int32_t height = 0;
};

}  // namespace Korvane
