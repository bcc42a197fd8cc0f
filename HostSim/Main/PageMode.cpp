#include "HostSim/Main/PageMode.h"

#include "HostSim/Core/AddOnModule.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/HostEnvironment.h"
#include "HostSim/Core/HostSimOptions.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Palette/PageSession.h"

#include <istream>
#include <ostream>
#include <string>

namespace HostSim {

int RunPageMode(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  HostSimOptions options;
  std::string error;
  if (!ParseHostSimOptions(argc, argv, options, error) || options.modulePath.empty()) {
    err << "hostsim page: " << (error.empty() ? "--module is needed" : error) << "\n" << HostSimUsage();
    return 2;
  }
  // Standard output carries only the page's lines; everything else goes to standard error.
  for (const auto& set : PrepareHostEnvironment()) err << "hostsim: " << set << "\n";

  SimHost host;
  const std::string resources =
      options.resourcePath.empty() ? ResourcePathForModule(options.modulePath) : options.resourcePath;
  if (!host.LoadResources(resources, &error)) {
    err << "hostsim page: " << error << "\n";
    return 1;
  }
  std::unique_ptr<AddOnModule> module = AddOnModule::Load(options.modulePath, error);
  if (!module) {
    err << "hostsim page: " << error << "\n";
    return 1;
  }
  if (module->Attach(host.Table()) != HostErr::NoError) {
    err << "hostsim page: the module refused the host's table\n";
    return 1;
  }
  int code = 0;
  {
    AddOnSession session(host, module->Entries());
    if (!session.Start()) {
      err << "hostsim page: the add-on did not start\n";
      code = 1;
    } else {
      host.Project().New();
      PageSession page(host, out);
      if (!page.Open(error)) {
        err << "hostsim page: " << error << "\n";
        code = 1;
      } else {
        for (std::string line; std::getline(in, line);) {
          if (!page.HandleLine(line)) break;
        }
      }
      page.Close();
    }
    session.Stop();
  }
  module->Detach();
  return code;
}

}  // namespace HostSim
