#pragma once
// One element of the simulated project, with its modification stamp and the details Tapir
// reports for its type.

#include "Foundation/JsonValue.h"
#include "Platform/Host/ElementCalls.h"

#include <cstdint>
#include <map>
#include <string>

namespace HostSim {

struct SimElement {
  API_Guid guid;
  API_ElemTypeID type = HostElemType::Wall;
  std::uint64_t stamp = 0;
  std::int16_t floor = 0;
  std::int32_t layer = 1;
  std::int32_t drawIndex = 1;
  API_Guid owner;  // windows, doors, skylights, openings: the hosting element
  bool selected = false;
  std::string idText;  // the element's ID as the user sees it ("WALL-001")
  Korvane::JsonValue details;  // the type's details object
  // Element property values (property GUID text -> value text) and classifications
  // (system GUID text -> item GUID text). Writing them changes no element stamp.
  std::map<std::string, std::string> properties;
  std::map<std::string, std::string> classifications;
  Korvane::JsonValue gdlParameters;  // array of parameter objects; libraryPart-based elements
};

}  // namespace HostSim
