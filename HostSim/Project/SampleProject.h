#pragma once
// The sample project: a small two-storey house (walls, slabs, a roof with a skylight,
// doors and windows hosted by walls, porch columns under a beam, a room, furniture, a
// stair, terrain, a chimney, a lamp, a title text and a door label), built in code
// through the simulated Tapir's own commands, then saved and reopened.

#include "HostSim/Project/SimProject.h"

#include <string>

namespace HostSim {

inline constexpr const char* kSampleProjectFileName = "Sample House.pln";

// Makes the house as a new untitled project (the open one is closed first).
void BuildSampleHouse(SimProject& project);

// Builds the house, saves it in the folder as kSampleProjectFileName and opens that file;
// answers the host's code (0: the sample is the open project).
GSErrCode OpenSampleProject(SimProject& project, const std::string& folder);

// What hostsim does at start-up: the sample in a folder of this process under the
// temporary folder; answers one line that says where it is, or why it is not open.
std::string OpenSampleProjectAtStartUp(SimProject& project);

// Removes that folder again once the host is done with the project, so runs leave nothing behind.
void RemoveStartUpSampleFolder();

}  // namespace HostSim
