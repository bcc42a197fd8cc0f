/*
 * Wraps the host's save, open and progress-window calls so that an exception from them does not
 * reach the caller. Saves and opens go through Timed, which turns a throw into an error code and
 * measures the duration. The window functions swallow failures, since the window is only
 * decoration around the operation.
 */
#include "Snapshots/ProjectOperations.h"

#include "Foundation/MonotonicClock.h"
#include "Platform/GS/UniString.h"
#include "Platform/Host/ProjectCalls.h"
#include "Shell/HostEdition.h"

namespace Korvane::CadV2 {
namespace {

constexpr GSErrCode kHostCallThrew = static_cast<GSErrCode>(0x81060001u);
constexpr GSErrCode kNotUnderThisLicence = static_cast<GSErrCode>(0x81060388u);

// The time is written after the try block, so a call that throws still reports how long it ran.
template <typename Call>
GSErrCode Timed(double& ms, Call call) {
  ms = 0;
  const double start = MonotonicMs();
  GSErrCode code = 0;
  try {
    code = call();
  } catch (...) {
    code = kHostCallThrew;
  }
  ms = MonotonicMs() - start;
  return code;
}

}  // namespace

void OpenSaveProgressWindow(bool& opened, const std::string& title) {
  opened = false;
  try {
    if (HostCallOpenProgressWindow(GS::UniString::FromUtf8(title), 1, 1) != 0) return;
    // Set before the phase text is sent: if that call throws, the caller still knows there is a
    // window to close.
    opened = true;
    HostCallSetProgressPhase(GS::UniString::FromUtf8("Please don't close Archicad until it is done."), 1, false);
  } catch (...) {
  }
}

void CloseSaveProgressWindow(bool opened) {
  if (!opened) return;
  try {
    HostCallCloseProgressWindow();
  } catch (...) {
  }
}

GSErrCode SaveProjectInPlace(double& ms) {
  // The licence is checked before the host is asked to save; Timed does not run on this path, so
  // the time is zeroed here.
  const HostEdition edition = ReadHostEdition();
  if (edition.education || edition.demo) {
    ms = 0;
    return kNotUnderThisLicence;
  }
  return Timed(ms, [] { return HostCallProjectOperationSave(nullptr); });
}

GSErrCode SaveProjectAs(const std::string& path, double& ms) {
  // Capturing the path by reference is sound because Timed runs the closure before it returns.
  return Timed(ms, [&path] {
    API_FileSavePars pars{};
    pars.fileTypeID = kHostFileTypeProject;
    pars.path = GS::UniString::FromUtf8(path);
    return HostCallProjectOperationSave(&pars);
  });
}

GSErrCode OpenProjectFile(const std::string& path, double& ms) {
  return Timed(ms, [&path] {
    API_FileOpenPars pars{};
    pars.fileTypeID = kHostFileTypeProject;
    pars.useStoredLib = true;  // the flag byte after the file kind
    pars.path = GS::UniString::FromUtf8(path);
    return HostCallOpenProject(pars);
  });
}

}  // namespace Korvane::CadV2
