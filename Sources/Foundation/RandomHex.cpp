#include "Foundation/RandomHex.h"

#include <random>

namespace Korvane {

std::string RandomHex(std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::random_device device;  // the system's non-deterministic source
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned>(device() & 0xFFu);  // low 8 bits of each draw
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace Korvane
