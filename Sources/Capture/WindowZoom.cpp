/*
 * Reads the 3D window's size and zoom, and puts a saved zoom back when the current one differs.
 * Each unread or changed zoom is appended to the caller's notes; a matching one adds nothing.
 */
#include "Capture/WindowZoom.h"

#include "Platform/OS/CLocaleFormat.h"

#include <cmath>

namespace Korvane {
namespace {

// The tolerance grows with the value, and the + 1.0 keeps it above zero near 0: about 1e-9 there,
// about 0.001 at a million.
bool Near(double now, double saved) { return std::fabs(now - saved) <= (std::fabs(now) + 1.0) * 1e-9; }

}  // namespace

std::string WindowZoomText(const API_3DWindowInfo& s) {
  return Platform::OS::FormatCLocale("scale %.6g x %.6g, disp %.6g, %.6g", s.xRatio, s.yRatio, s.dx, s.dy);
}

WindowSize Read3DWindowSize() {
  API_3DWindowInfo w{};
  const GSErrCode err = HostCallGet3DWindowSets(w);
  if (err != 0) return {0, 0, err};
  return {w.hSize, w.vSize, 0};
}

bool SetBackWindowZoom(const API_3DWindowInfo& saved, const std::string& label, std::string& notes) {
  API_3DWindowInfo current{};
  if (HostCallGet3DWindowSets(current) != 0) {
    notes += "; window zoom " + label + ": unread";
    return false;
  }
  if (Near(current.xRatio, saved.xRatio) && Near(current.yRatio, saved.yRatio) && Near(current.dx, saved.dx) &&
      Near(current.dy, saved.dy)) {
    return true;
  }
  // Built from the current settings, so that only the zoom fields and the two flags differ from
  // what the window has now.
  API_3DWindowInfo back = current;
  back.flag0 = 0;
  back.flag6 = 1;
  back.xRatio = saved.xRatio;
  back.yRatio = saved.yRatio;
  back.dx = saved.dx;
  back.dy = saved.dy;
  const GSErrCode err = HostCallChange3DWindowSets(back);
  notes += "; window zoom " + label + ": was " + WindowZoomText(current) + ", set back (err " + std::to_string(err) + ")";
  return err == 0;
}

}  // namespace Korvane
