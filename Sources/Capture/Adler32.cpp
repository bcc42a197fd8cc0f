/*
 * Adds the bytes into a running sum a, adds each new a into b, and packs b above a.
 */
#include "Capture/Adler32.h"

#include <algorithm>
#include <cstddef>

namespace Korvane {

std::uint32_t Adler32(std::span<const std::uint8_t> data) {
  constexpr std::uint32_t kModulus = 65521;
  constexpr std::size_t kRun = 5552;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const std::size_t run = std::min(left, kRun);
    for (std::size_t i = 0; i < run; ++i) {
      a += p[i];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
    p += run;
    left -= run;
  }
  // Both sums are below 65521 here, so each fits 16 bits; empty input gives 1.
  return (b << 16) | a;
}

}  // namespace Korvane
