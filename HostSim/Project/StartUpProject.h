#pragma once
// The project hostsim opens at start-up: the sample house, or a generated project of a given
// number of elements, saved in a folder of this process under the temporary folder and
// opened from there.

#include "HostSim/Project/SimProject.h"

#include <cstddef>
#include <string>

namespace HostSim {

// Saves the project at the path and opens that file, as a project built in code is opened.
GSErrCode SaveAndReopen(SimProject& project, const std::string& path);

// Opens the sample (generated == 0) or the generated project of that many elements; answers
// one line that says where it is, or why it is not open.
std::string OpenStartUpProject(SimProject& project, std::size_t generated);

// Removes that folder again once the host is done with the project, so runs leave nothing behind.
void RemoveStartUpProjectFolder();

}  // namespace HostSim
