#include "Platform/OS/Process.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace Platform::OS {

int ProcessId() { return static_cast<int>(::getpid()); }

std::string ModulePathOf(const void* codeAddress) {
  Dl_info info{};
  if (codeAddress == nullptr || ::dladdr(codeAddress, &info) == 0) {
    return {};
  }
  std::string name = info.dli_fname != nullptr ? info.dli_fname : "";
  if (name.empty()) {
    // The loader names the main program by an empty text or by how it was started.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
      return {};
    }
    return std::string(self, static_cast<std::size_t>(n));
  }
  // The loader keeps the name it was given, which may be relative to the start folder.
  char resolved[PATH_MAX];
  if (::realpath(name.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return name;
}

}  // namespace Platform::OS
