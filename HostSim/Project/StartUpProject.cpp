/*
 * Puts the start-up project in a folder named after the process id under the temporary folder and
 * reports the outcome as one line of text. Opening and removal both derive the folder from
 * StartUpFolder, so they agree within one process without a stored path.
 */
#include "HostSim/Project/StartUpProject.h"

#include "HostSim/Project/GeneratedProject.h"
#include "HostSim/Project/SampleProject.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace HostSim {
namespace {

std::filesystem::path StartUpFolder(std::error_code& error) {
  return std::filesystem::temp_directory_path(error) / ("korvane-hostsim-" + std::to_string(::getpid()));
}

}  // namespace

GSErrCode SaveAndReopen(SimProject& project, const std::string& path) {
  const GSErrCode saved = project.SaveAs(path);
  // A failed save ends here, so Open does not run on whatever file may already be at the path.
  if (saved != 0) return saved;
  return project.Open(path);
}

std::string OpenStartUpProject(SimProject& project, std::size_t generated) {
  const char* what = generated == 0 ? "the sample project" : "the generated project";
  std::error_code error;
  const std::filesystem::path folder = StartUpFolder(error);
  std::filesystem::create_directories(folder, error);
  if (error) return std::string(what) + " could not be opened (" + error.message() + ")";
  const GSErrCode code = generated == 0 ? OpenSampleProject(project, folder.string())
                                        : OpenGeneratedProject(project, folder.string(), generated);
  if (code != 0) return std::string(what) + " could not be opened (error " + std::to_string(code) + ")";
  return "opened " + project.Path() + " (" + std::to_string(project.Model().elements.size()) + " elements)";
}

void RemoveStartUpProjectFolder() {
  std::error_code error;
  const std::filesystem::path folder = StartUpFolder(error);
  // Without a temporary folder the path would be just a relative name, so nothing is removed then.
  if (!error) std::filesystem::remove_all(folder, error);
}

}  // namespace HostSim
