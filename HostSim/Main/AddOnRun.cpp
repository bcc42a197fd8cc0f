/*
 * Wraps a caller's work in the full life of an add-on: a fresh host gets its resources, the module
 * is loaded and takes the host's table, a session starts it, and teardown runs in reverse. A
 * failure on the way prints its reason behind the label and gives 1.
 */
#include "HostSim/Main/AddOnRun.h"

#include "HostSim/Core/AddOnModule.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"

#include <ostream>

namespace HostSim {

int RunAddOn(const HostSimOptions& options, const std::string& label, std::ostream& err,
             const std::function<int(SimHost& host)>& work) {
  SimHost host;
  std::string error;
  const std::string resources =
      options.resourcePath.empty() ? ResourcePathForModule(options.modulePath) : options.resourcePath;
  if (!host.LoadResources(resources, &error)) {
    err << label << ": " << error << "\n";
    return 1;
  }
  std::unique_ptr<AddOnModule> module = AddOnModule::Load(options.modulePath, error);
  if (!module) {
    err << label << ": " << error << "\n";
    return 1;
  }
  if (module->Attach(host.Table()) != HostErr::NoError) {
    err << label << ": the module refused the host's table\n";
    return 1;
  }
  int code = 0;
  {
    AddOnSession session(host, module->Entries());
    if (session.Start()) {
      code = work(host);
    } else {
      err << label << ": the add-on did not start\n";
      code = 1;
    }
    // Stop also runs after a failed Start, and the session's scope closes before the module is
    // detached.
    session.Stop();
  }
  module->Detach();
  if (host.OffMainThreadCalls() != 0) {
    err << label << ": " << host.OffMainThreadCalls() << " host call(s) came from another thread\n";
    // A non-zero code from the work is kept; only 0 becomes 1.
    code = code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace HostSim
