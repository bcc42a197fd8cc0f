#pragma once
// Random identifiers from the system's non-deterministic generator.

#include <cstddef>
#include <string>

namespace Korvane {

// 2n lower-case hex characters carrying n random bytes.
std::string RandomHex(std::size_t n);

}  // namespace Korvane
