#pragma once
// Facts about the running process and the module that holds the calling code.

#include <string>

namespace Platform::OS {

// The process id.
int ProcessId();

// The full path of the loaded module (shared object or program) that contains the given
// code address, as the loader knows it, made absolute; empty when it cannot be found.
// The module's reference count is not changed.
std::string ModulePathOf(const void* codeAddress);

}  // namespace Platform::OS
