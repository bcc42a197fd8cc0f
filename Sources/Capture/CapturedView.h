#pragma once
// The capture action's request for a view picture and the picture it gets back, with how
// it was framed, whether the host's view was set back, and the render notes for the log.

#include "Capture/FrameCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane {

struct CaptureViewRequest {
  std::string view = "3d";  // "3d", "plan" or "current"
  // From the camera towards the model, host model coordinates, and the camera's up.
  double direction[3] = {-1.0, 1.0, -0.6};
  double up[3] = {0.0, 0.0, 1.0};
  // A plan of a named story: its level in millimetres plus 1.
  bool hasLevel = false;
  double levelHeightMm = 0.0;
  std::vector<std::string> zoomTo;  // element GUID texts; empty: the whole model
};

struct [[nodiscard]] CapturedView {
  bool ok = false;  // a picture was saved (and, for 3D, passed the frame check)
  std::string error;
  std::vector<std::uint8_t> bytes;  // the saved PNG file
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool viewSetBack = true;     // every host setting the capture changed was set back
  bool frameCheckRan = false;  // set by the 3D capture
  bool framed = true;          // cleared when a 3D capture found nothing to frame or could not frame
  std::string source;          // "ARCHICAD zoom", "own camera" or "own camera, cut off"
  double share = 0.0;          // covered share of the accepted picture
  std::string frameCheck;      // the frame-check line of the accepted (or last tried) picture
  std::string description;     // "3d view", "floor plan", "the current 3D window", "the current window"
  std::string renderNotes;     // host calls, their codes and the camera values, for the log

  // Takes a picture that passed the frame check as the result.
  void AdoptPicture(FramedPicture& picture, const std::string& framing);
};

// The frame-check line of an analysed picture with ", framed" or ", not framed"; else the
// picture's error.
std::string PictureCheckText(const FramedPicture& picture);

// A double of the render notes: "%.4f".
std::string NoteNumber(double value);
// An angle of the render notes, radians shown as degrees.
std::string NoteDegrees(double radians);

}  // namespace Korvane
