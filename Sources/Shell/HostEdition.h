#pragma once
// The host's edition flags, for the start-up line and the snapshot code.

#include <cstdint>
#include <string>

namespace Korvane {

struct HostEdition {
  std::uint32_t mode = 0;
  bool education = false;
  bool demo = false;
};

// One call of HostCallGetEditionFlags; all zero when the host does not offer it.
HostEdition ReadHostEdition();
// "host edition mode=0x<hex> education=<bool> demo=<bool>"
std::string FormatHostEditionLine(std::uint32_t mode, bool education, bool demo);
std::string HostEditionLine(const HostEdition& edition);

}  // namespace Korvane
