#pragma once
// The sample project: a small two-storey house (walls, slabs, a roof with a skylight,
// doors and windows hosted by walls, porch columns under a beam, a room, furniture, a
// stair, terrain, a chimney, a lamp, a title text and a door label), built in code
// through the simulated Tapir's own commands, then saved and reopened.

#include "HostSim/Project/SimProject.h"

#include <string>

namespace HostSim {

inline constexpr const char* kSampleProjectFileName = "Sample House.pln";

// The house's stories, attributes, property definitions and classification system, and
// no elements.
SimModel SampleProjectBase();

// Makes the house as a new untitled project (the open one is closed first).
void BuildSampleHouse(SimProject& project);

// Builds the house, saves it in the folder as kSampleProjectFileName and opens that file;
// answers the host's code (0: the sample is the open project).
GSErrCode OpenSampleProject(SimProject& project, const std::string& folder);

}  // namespace HostSim
