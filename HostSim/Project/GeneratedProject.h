#pragma once
// A generated project of any size, for running the add-on on large models: rooms on a grid,
// 1,024 to a story, each of four walls, a floor slab, a door and a window in two of its
// walls and an opening in its slab, made through the simulated Tapir's own commands and
// then saved and reopened. The same count gives the same project, GUIDs included; the last
// room is cut short so that the project holds exactly the count.

#include "HostSim/Project/SimProject.h"

#include <cstddef>
#include <string>

namespace HostSim {

inline constexpr std::size_t kMaxGeneratedElements = 1'000'000;

// "Generated 100000.pln"
std::string GeneratedProjectFileName(std::size_t count);

// Makes the project as a new untitled one (the open one is closed first); count is from 1
// to kMaxGeneratedElements.
void BuildGeneratedProject(SimProject& project, std::size_t count);

// Builds it, saves it in the folder under its file name and opens that file; answers the
// host's code (0: the generated project is the open project).
GSErrCode OpenGeneratedProject(SimProject& project, const std::string& folder, std::size_t count);

}  // namespace HostSim
