#pragma once
// The simulated host's 3D model domain: private 3D sights, and the generated 3D model of
// the listed elements as one box-shaped mesh body per element (its 3D bounding box, six
// quadrilateral faces with outward normals), each face carrying the surface material that
// the element's kind suggests (walls brick, windows, doors and skylights glass, furniture,
// stairs and railings wood, the rest plain). Each call records itself in the call log and
// asks the host's FaultPlan under its table member's name first.

#include "Platform/Host/Model3DCalls.h"

#include <functional>
#include <set>

namespace HostSim {

class SimModel;

struct SimModel3DState {
  API_SightID nextSight = 1;
  std::set<API_SightID> sights;  // made and not yet deleted
  API_SightID selected = 0;      // 0: the 3D window's own sight
  ModelerAPI::Model generated;   // the last model generated
  bool hasModel = false;
  std::int32_t generateCalls = 0;
  API_ApplicationInfo application{30, 0, 3001};
  // Tests: changes the model right after it is generated (extra bodies, broken polygons).
  std::function<void(ModelerAPI::Model&)> adjust;
};

const HostModel3DCalls* Model3DDomain();
SimModel3DState& Model3DState();
void ResetModel3DState();

// The model's element type for the host's element type (1 wall, 2 slab, ... 44 opening).
std::int32_t ModelElementType(API_ElemTypeID hostType);

// The generated model of these elements of the project's model (unknown GUIDs are skipped).
ModelerAPI::Model GenerateBoxModel(const SimModel& model, const std::vector<API_Guid>& elements);

}  // namespace HostSim
