#pragma once
// The simulated host's windows and pictures: which window is in front, the 3D window's
// projection, zoom and style, its framing of elements, its element highlights, the
// rendering settings, the floor plan's zoom, the temporary folder, and the save of the
// window in front as a PNG, BMP or JPEG file drawn by SimRenderer. Tests set the state and
// make any call fail with a chosen code, here or through the current host's fault plan
// under the call's name.
//
// The 3D window draws highlights only with the OpenGL engine (style engine 1); the
// vectorial engine (0) ignores them. Its pictures are the window's size in window units
// times the display scale in pixels, as on a screen with display scaling.

#include "HostSim/Render/SimRenderer.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace HostSim {

struct SimSavedPicture {
  std::int32_t kind = 0;
  std::string path;
  std::int32_t windowKind = 0;
  API_SavePars_Picture pars;
};

// Which element the 3D window drew at each pixel of its last saved picture.
struct SimElementIds {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> at;    // rows top to bottom: an index into elements, -1 background
  std::vector<API_Guid> elements;  // the scene of that picture
  // The element at the pixel, null for the background or outside the picture.
  const API_Guid* At(std::int32_t x, std::int32_t y) const;
};

struct SimRenderState {
  std::int32_t windowKind = HostWindowKind::FloorPlan;
  API_3DProjectionInfo projection = DefaultProjection();
  API_3DWindowInfo window = DefaultWindow();
  API_3DStyle style = DefaultStyle();
  API_RendImage rendering = DefaultRendering();  // bkgPictFile stays null here
  std::string renderingBackgroundFile;           // non-empty: handed out with every read
  double displayScale = 1.0;                     // pixels per window unit of saved pictures
  // The highlight in force, set by the add-on.
  bool highlightOn = false;
  HighlightColours highlight;
  std::optional<bool> highlightWireframe;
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
  // Non-zero: a save writes its file, then answers this code.
  GSErrCode saveFailsAfterWriting = 0;
  // Runs inside every picture save, before the picture is drawn (a user's edit meanwhile).
  std::function<void()> duringSave;
  // Changes a saved picture's file before it is written (a damaged file).
  std::function<void(std::vector<std::uint8_t>& bytes)> alterSavedFile;
  std::vector<SimSavedPicture> saves;
  SimElementIds lastElementIds;  // of the last 3D picture saved
  std::map<std::string, int> calls;  // how often each call was made

  static API_3DProjectionInfo DefaultProjection();
  static API_3DWindowInfo DefaultWindow();
  static API_3DStyle DefaultStyle();
  static API_RendImage DefaultRendering();
};

const HostViewPictureCalls* RenderDomain();
SimRenderState& RenderState();
void ResetRenderState();

// The colour the 3D window draws an element of this type in without highlights (blue,
// green, red).
std::array<std::uint8_t, 3> ElementColour(API_ElemTypeID type);

// The folder the temporary-folder call answers (made when missing).
std::filesystem::path RenderTemporaryFolder();

}  // namespace HostSim
