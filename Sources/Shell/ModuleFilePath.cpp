/*
 * Finds the module's path by asking which module contains the address of ModuleAddressAnchor.
 */
#include "Shell/ModuleFilePath.h"

#include "Foundation/Utf16.h"

#include "Platform/OS/Process.h"

namespace Korvane {

void ModuleAddressAnchor() {}

std::string ModuleFilePath() {
  const std::string path = Platform::OS::ModulePathOf(reinterpret_cast<const void*>(&ModuleAddressAnchor));
  const std::size_t units = Utf16Length(path);
  // Zero units means no path was found; 259 still passes, 260 does not.
  if (units < 1 || units > 259) {
    return {};
  }
  return path;
}

}  // namespace Korvane
