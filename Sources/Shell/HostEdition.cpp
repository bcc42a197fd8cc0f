/*
 * Asks the host once for its edition flags, turns the integer ones into bools and formats them as
 * one line of text.
 */
#include "Shell/HostEdition.h"

#include "Platform/Host/ShellCalls.h"

#include <cstdio>

namespace Korvane {

HostEdition ReadHostEdition() {
  HostEditionFlags flags{};
  if (HostCallGetEditionFlags(flags) != HostErr::NoError) {
    return HostEdition{};
  }
  return HostEdition{flags.mode, flags.education != 0, flags.demo != 0};
}

std::string FormatHostEditionLine(std::uint32_t mode, bool education, bool demo) {
  // A 32-bit mode needs at most eight hex digits and the zero; mode 26 gives "1a".
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(mode));
  return std::string("host edition mode=0x") + hex + " education=" + (education ? "true" : "false") +
         " demo=" + (demo ? "true" : "false");
}

std::string HostEditionLine(const HostEdition& edition) {
  return FormatHostEditionLine(edition.mode, edition.education, edition.demo);
}

}  // namespace Korvane
