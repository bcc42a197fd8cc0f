/*
 * Lets another program play the palette's page over a pair of streams. The work given to RunAddOn
 * opens a project first and then the page session, feeds it input lines until the session or the
 * input ends, and closes it while the add-on is still running.
 */
#include "HostSim/Main/PageMode.h"

#include "HostSim/Core/HostEnvironment.h"
#include "HostSim/Core/HostSimOptions.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Main/AddOnRun.h"
#include "HostSim/Palette/PageSession.h"
#include "HostSim/Project/StartUpProject.h"
#include "HostSim/Render/SimRender.h"

#include <istream>
#include <ostream>
#include <string>

namespace HostSim {

int RunPageMode(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  HostSimOptions options;
  std::string error;
  if (!ParseHostSimOptions(argc, argv, options, error) || options.modulePath.empty()) {
    // The error is empty here only if parsing succeeded and the module path is what is missing.
    err << "hostsim page: " << (error.empty() ? "--module is needed" : error) << "\n" << HostSimUsage();
    return 2;
  }
  // Standard output carries only the page's lines; everything else goes to standard error.
  for (const auto& set : PrepareHostEnvironment()) err << "hostsim: " << set << "\n";

  const int code = RunAddOn(options, "hostsim page", err, [&](SimHost& host) {
    if (options.sampleIn3D || options.generate != 0) {
      err << "hostsim page: project: " << OpenStartUpProject(host.Project(), options.generate) << "\n";
      if (options.sampleIn3D) RenderState().windowKind = HostWindowKind::Model3D;
    } else {
      host.Project().New();
    }
    // Each line is flushed at once, since a program waiting at the other end of a pipe would not
    // see buffered text.
    PageSession page(host, [&out](const std::string& line) { out << line << '\n' << std::flush; });
    std::string reason;
    if (!page.Open(reason)) {
      err << "hostsim page: " << reason << "\n";
      return 1;
    }
    for (std::string line; std::getline(in, line);) {
      // A false answer ends the session early; end of input leads to the same Close.
      if (!page.HandleLine(line)) break;
    }
    page.Close();
    return 0;
  });
  RemoveStartUpProjectFolder();
  return code;
}

}  // namespace HostSim
