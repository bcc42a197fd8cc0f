// The simulated Tapir's application and project commands: its version, and the file and
// process commands the add-on's screen blocks (saving, opening and closing the project,
// quitting), answered here as Tapir answers them, with their effects.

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

JsonValue OpenProject(TapirCall& call) {
  const GSErrCode code = call.project.Open(TextOr(call.parameters, "projectFilePath", ""));
  if (code != 0) return FailedResult(ErrorObject(code, "The project could not be opened."));
  return Succeeded();
}

JsonValue CloseProject(TapirCall& call) {
  call.project.Close();
  return Succeeded();
}

// The simulated host hears the quit but keeps running: its owner ends it.
JsonValue QuitArchicad(TapirCall& call) {
  call.project.Quit();
  return Succeeded();
}

}  // namespace

std::vector<TapirCommandUnit> TapirApplicationUnits() {
  return {
      {"GetAddOnVersion", false, GetAddOnVersion},
      {"SaveProject", false, SaveProject},
      {"OpenProject", false, OpenProject},
      {"CloseProject", false, CloseProject},
      {"QuitArchicad", false, QuitArchicad},
  };
}

}  // namespace HostSim
