#pragma once
// The simulated host's windows and pictures: which window is in front, the 3D window's
// projection, zoom and style, its framing of elements, the floor plan's zoom,
// the temporary folder, and the save of the window in front as a PNG, BMP or JPEG file
// drawn by SimRenderer. Tests set the state and make any call fail with a chosen code, here
// or through the current host's fault plan under the call's name.

#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace HostSim {

struct SimSavedPicture {
  std::int32_t kind = 0;
  std::string path;
  std::int32_t windowKind = 0;
  API_SavePars_Picture pars;
};

struct SimRenderState {
  std::int32_t windowKind = HostWindowKind::FloorPlan;
  API_3DProjectionInfo projection = DefaultProjection();
  API_3DWindowInfo window = DefaultWindow();
  API_3DStyle style = DefaultStyle();
  API_Box planZoom{-10.0, -10.0, 10.0, 10.0};
  std::int32_t planWidth = 1000;
  std::int32_t planHeight = 750;
  // Empty: a folder of this process under the system's temporary folder.
  std::filesystem::path temporaryFolder;
  // Whether the host's framing of elements frames them well (false: it answers 0 but puts
  // the camera inside the elements' box, so the model fills the whole picture).
  bool zoomFrames = true;
  // The call names of HostViewPictureCalls that fail, with their codes.
  std::map<std::string, GSErrCode> fails;
  // A save that answers 0 but writes no file.
  bool saveWritesNothing = false;
  // Runs inside every picture save, before the picture is drawn (a user's edit meanwhile).
  std::function<void()> duringSave;
  std::vector<SimSavedPicture> saves;
  std::map<std::string, int> calls;  // how often each call was made

  static API_3DProjectionInfo DefaultProjection();
  static API_3DWindowInfo DefaultWindow();
  static API_3DStyle DefaultStyle();
};

const HostViewPictureCalls* RenderDomain();
SimRenderState& RenderState();
void ResetRenderState();

// The folder the temporary-folder call answers (made when missing).
std::filesystem::path RenderTemporaryFolder();

}  // namespace HostSim
