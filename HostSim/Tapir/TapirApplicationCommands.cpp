// The simulated Tapir's application and project commands: its version, and saving the
// project (a command the add-on's screen blocks, answered here as Tapir answers it).

#include "HostSim/Tapir/TapirUnits.h"

namespace HostSim {
namespace {

JsonValue GetAddOnVersion(TapirCall& call) {
  JsonValue response = JsonValue::MakeObject();
  response.Set("version", JsonValue::MakeString(call.version));
  return response;
}

JsonValue SaveProject(TapirCall& call) {
  const GSErrCode code = call.project.Save();
  if (code != 0) return FailedResult(ErrorObject(code, "The project could not be saved."));
  return Succeeded();
}

}  // namespace

std::vector<TapirCommandUnit> TapirApplicationUnits() {
  return {
      {"GetAddOnVersion", false, GetAddOnVersion},
      {"SaveProject", false, SaveProject},
  };
}

}  // namespace HostSim
