#pragma once
// A GUID in the host's text form from four draws of the generator, for generated listings.

#include <cstdio>
#include <random>
#include <string>

namespace KorvaneBench {

inline std::string RandomGuid(std::mt19937& random) {
  const unsigned a = random(), b = random(), c = random(), d = random();
  char text[40];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%04X-%04X%08X", a, b >> 16, b & 0xFFFF, c >> 16, c & 0xFFFF, d);
  return text;
}

}  // namespace KorvaneBench
