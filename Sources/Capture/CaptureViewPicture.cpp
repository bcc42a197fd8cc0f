/*
 * Picks the capture routine from the request's view name and turns an exception from it into a
 * failed result. The picture of the window in front is taken here, without changing window, zoom
 * or projection.
 */
#include "Capture/CaptureViewPicture.h"

#include "Capture/ImageOperations.h"
#include "Capture/SaveViewPicture.h"
#include "Platform/Host/ViewPictureCalls.h"

namespace Korvane {
namespace {

CapturedView CaptureCurrentWindow() {
  CapturedView view;
  API_WindowInfo window{};
  const bool is3D = HostCallGetCurrentWindow(window) == 0 && window.typeID == HostWindowKind::Model3D;
  // Direct saving is asked for unless the window is known to be 3D; a failed window read counts as
  // not 3D.
  view.ok = SaveViewPicture(!is3D, view.bytes, view.error);
  // 0 x 0 when unreadable: the transcode that follows reads the size again and refuses it.
  if (view.ok) (void)ReadImageSize(view.bytes, view.width, view.height);
  view.description = is3D ? "the current 3D window" : "the current window";
  return view;
}

}  // namespace

CapturedView CaptureViewPicture(const CaptureViewRequest& request) {
  try {
    if (request.view == "plan") return CaptureFloorPlan(request);
    if (request.view == "current") return CaptureCurrentWindow();
    return Capture3DView(request);
  } catch (...) {
    CapturedView failed;
    failed.error = "the render failed";
    // The exception may have skipped the routine's own set-back steps.
    failed.viewSetBack = false;
    return failed;
  }
}

}  // namespace Korvane
