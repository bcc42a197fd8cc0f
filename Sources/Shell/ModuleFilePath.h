#pragma once
// The full path of the add-on's own file.

#include <string>

namespace Korvane {

// An empty function whose address locates the module that holds the add-on's code.
void ModuleAddressAnchor();

// UTF-8; empty when the module cannot be found or its path takes 260 UTF-16 units or
// more (the host platform's path buffer).
std::string ModuleFilePath();

}  // namespace Korvane
