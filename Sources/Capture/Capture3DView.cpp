// The 3D capture: the 3D window in front, a camera of its own placed from the elements'
// box, a pass over the 3D style, the host's framing of the elements, the frame check of
// each picture, up to three pictures with the own camera when the host frames poorly, and
// every changed setting set back.

#include "Capture/CaptureViewPicture.h"
#include "Capture/FrameElements.h"
#include "Capture/SaveViewPicture.h"
#include "Capture/WindowZoom.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Korvane {
namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of length up to 1e-12 stays as it is.
Vec Normalise(Vec a) {
  const double n = Length(a);
  return n <= 1e-12 ? a : (1.0 / n) * a;
}

std::string Code(GSErrCode code) { return std::to_string(code); }

std::string PositionText(const API_3DProjectionInfo& p) {
  return "pos (" + NoteNumber(p.cameraX) + ", " + NoteNumber(p.cameraY) + ", " + NoteNumber(p.cameraZ) + "), target (" +
         NoteNumber(p.targetX) + ", " + NoteNumber(p.targetY) + ", " + NoteNumber(p.targetZ) + ")";
}

FramedPicture Picture() {
  return CheckPictureFrame([](bool directSave, std::vector<std::uint8_t>& bytes, std::string& error) {
    return SaveViewPicture(directSave, bytes, error);
  });
}

// What the capture read before it changed anything, to be set back at the end.
struct Saved {
  API_WindowInfo window{};
  API_3DProjectionInfo projection{};
  bool windowSetsRead = false;
  API_3DWindowInfo windowSets{};
  bool styleChanged = false;
  API_3DStyle style{};
};

void SetBack(const Saved& saved, CapturedView& view) {
  if (saved.styleChanged) {
    API_3DStyle now{};
    const bool applied = HostCallChange3DStyle(saved.style) == 0;
    const bool read = HostCallGet3DStyle(now) == 0;
    if (!applied || !read || now.engine != saved.style.engine || now.modelDisplay != saved.style.modelDisplay ||
        now.contours != saved.style.contours) {
      view.viewSetBack = false;
    }
  }
  if (HostCallChange3DProjection(saved.projection, 0) != 0) view.viewSetBack = false;
  if (saved.windowSetsRead && !SetBackWindowZoom(saved.windowSets, "at the end", view.renderNotes)) {
    view.viewSetBack = false;
  }
  HostCallRebuildDatabase();
  if (HostCallChangeWindow(saved.window) != 0) view.viewSetBack = false;
  if (!view.ok) view.framed = false;
  view.description = "3d view";
}

}  // namespace

CapturedView Capture3DView(const CaptureViewRequest& request) {
  CapturedView view;
  view.frameCheckRan = true;

  const ModelBox box = UnionElementBoxes(request.zoomTo);
  if (!box.hasBox) {
    view.error = "nothing to frame (no model element with a 3D box)";
    view.framed = false;
    return view;
  }

  // Nothing is changed that could not be set back: the window in front, the projection (which
  // both the own camera and the host's framing move) and the 3D window's zoom (which the
  // host's framing resets) are read first, and a capture that cannot read them changes nothing.
  Saved saved;
  if (const GSErrCode err = HostCallGetCurrentWindow(saved.window); err != 0) {
    view.error = "cannot read the window in front (err " + Code(err) + ")";
    return view;
  }
  if (const GSErrCode err = HostCallGet3DProjectionSets(saved.projection); err != 0) {
    view.error = "cannot read the 3D projection (err " + Code(err) + ")";
    return view;
  }

  API_WindowInfo front{};
  front.typeID = HostWindowKind::Model3D;
  if (const GSErrCode err = HostCallChangeWindow(front); err != 0) {
    view.error = "cannot bring the 3D window to the front (err " + Code(err) + ")";
    return view;
  }

  const WindowSize size = Read3DWindowSize();
  if (const GSErrCode err = HostCallGet3DWindowSets(saved.windowSets); err != 0) {
    view.error = "cannot read the 3D window's zoom (err " + Code(err) + ")";
    SetBack(saved, view);
    return view;
  }
  saved.windowSetsRead = true;
  const double aspect = size.width >= 1 && size.height >= 1 ? double(size.width) / double(size.height) : 1.0;

  // Camera axes.
  const Vec d = Normalise({request.direction[0], request.direction[1], request.direction[2]});
  Vec u = Normalise({request.up[0], request.up[1], request.up[2]});
  Vec right = Cross(d, u);
  if (Length(right) < 1e-9) {
    u = {0, 1, 0};
    right = Cross(d, u);
  }
  right = Normalise(right);
  const Vec up = Normalise(Cross(right, d));

  // Camera placement: far enough out that the cone holds the box's width and height.
  const Vec c{(box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2, (box.zMin + box.zMax) / 2};
  double radius = 0, acrossMax = 0, upMax = 0;
  for (int i = 0; i < 8; ++i) {
    const Vec corner{(i & 1) ? box.xMax : box.xMin, (i & 2) ? box.yMax : box.yMin, (i & 4) ? box.zMax : box.zMin};
    const Vec o = corner - c;
    radius = std::max(radius, Length(o));
    acrossMax = std::max(acrossMax, std::fabs(Dot(o, right)));
    upMax = std::max(upMax, std::fabs(Dot(o, up)));
  }
  const double halfWidth = std::max(0.5, acrossMax);
  const double halfHeight = std::max(0.5, upMax);
  const double need = std::max(halfHeight * aspect, halfWidth);
  const double distance = std::max(50.0, 12.0 * radius);
  Vec camera = c - distance * d;
  double dx = c.x - camera.x, dy = c.y - camera.y;
  if (std::sqrt(dx * dx + dy * dy) < distance * 1e-4) {
    // Straight down: move the camera south so that the azimuth is defined.
    camera.y = c.y - distance * 1e-4;
    dx = 0;
    dy = distance * 1e-4;
  }
  const double askedCone = 2 * std::atan(need / distance);

  API_3DProjectionInfo own = saved.projection;
  own.isPersp = 1;
  std::fill(std::begin(own.reserved), std::end(own.reserved), std::uint8_t{0});
  own.azimuth = std::atan2(dy, dx);
  own.viewCone = askedCone;
  own.rollAngle = 0;
  own.distance = std::sqrt(dx * dx + dy * dy);
  own.cameraX = camera.x, own.cameraY = camera.y, own.cameraZ = camera.z;
  own.targetX = c.x, own.targetY = c.y, own.targetZ = c.z;
  own.isFixed = 0;
  const GSErrCode projectionErr = HostCallChange3DProjection(own, 0);
  API_3DProjectionInfo applied = own;
  HostCallGet3DProjectionSets(applied);

  std::string& notes = view.renderNotes;
  notes = "projection err " + Code(projectionErr) + "; asked cone " + NoteDegrees(askedCone) + " deg, distance " +
          NoteNumber(distance) + " m; applied cone " + NoteDegrees(applied.viewCone) + " deg, " + PositionText(applied) +
          ", window " + std::to_string(size.width) + "x" + std::to_string(size.height) + "; window zoom " +
          WindowZoomText(saved.windowSets);
  if (projectionErr != 0) {
    view.error = "the 3D projection could not be set (err " + Code(projectionErr) + ")";
    SetBack(saved, view);
    return view;
  }

  // Style pass: the style applied unchanged.
  API_3DStyle style{};
  if (HostCallGet3DStyle(style) != 0) {
    notes += "; style pass: the current 3D style could not be read";
  } else {
    saved.style = style;
    if (const GSErrCode err = HostCallChange3DStyle(style); err != 0) {
      notes += "; style pass failed (err " + Code(err) + ")";
    } else {
      saved.styleChanged = true;
      notes += "; style pass engine " + std::to_string(style.engine) + " model " + std::to_string(style.modelDisplay) +
               " (unchanged), contours " + std::to_string(style.contours) + " (unchanged)";
    }
  }

  // The host's framing.
  const std::vector<API_Guid> elements = CollectFrameElements(request.zoomTo);
  const GSErrCode zoomErr = elements.empty() ? HostErr::GeneralError : HostCallZoomToElements(elements);
  const GSErrCode rebuildErr = HostCallRebuildDatabase();
  const GSErrCode redrawErr = HostCallRedraw();
  API_3DProjectionInfo zoomed = own;
  HostCallGet3DProjectionSets(zoomed);
  API_3DWindowInfo zoomedWindow{};
  const bool zoomedWindowRead = HostCallGet3DWindowSets(zoomedWindow) == 0;
  notes += "; zoom to " + std::to_string(elements.size()) + " elements err " + Code(zoomErr) + ", then cone " +
           NoteDegrees(zoomed.viewCone) + " deg, " + PositionText(zoomed) + ", window zoom " +
           (zoomedWindowRead ? WindowZoomText(zoomedWindow) : std::string("unread")) + "; rebuild err " +
           Code(rebuildErr) + ", redraw err " + Code(redrawErr);

  FramedPicture first = Picture();
  notes += "; picture 1 (ARCHICAD zoom): " + PictureCheckText(first);
  if (!first.ok) {
    view.error = first.error;
    SetBack(saved, view);
    return view;
  }
  if (first.analysed && IsWellFramed(first.analysis)) {
    view.AdoptPicture(first, "ARCHICAD zoom");
    SetBack(saved, view);
    return view;
  }

  // The own camera, its cone corrected from each measured picture.
  // A zoom that cannot be put back is in the notes; the set-back at the end decides viewSetBack.
  (void)SetBackWindowZoom(saved.windowSets, "before the own camera", notes);
  double t = 2 * std::tan(askedCone / 2);
  FramedPicture best;
  for (int i = 0; i < 3; ++i) {
    API_3DProjectionInfo attempt = own;
    attempt.viewCone = 2 * std::atan(t);
    const GSErrCode err = HostCallChange3DProjection(attempt, 0);
    HostCallRebuildDatabase();
    HostCallRedraw();
    FramedPicture picture = Picture();
    notes += "; picture " + std::to_string(i + 2) + " (own camera, cone " + NoteDegrees(attempt.viewCone) + " deg, err " +
             Code(err) + "): " + PictureCheckText(picture);
    if (!picture.ok || !picture.analysed) {
      best = std::move(picture);
      break;
    }
    const FramingDecision decision = FramingMargin(picture.analysis, t);
    if (decision.accepted) {
      view.AdoptPicture(picture, "own camera");
      SetBack(saved, view);
      return view;
    }
    best = std::move(picture);
    t = decision.tangent;
  }
  if (best.analysed && IsWellFramed(best.analysis)) {
    view.AdoptPicture(best, "own camera, cut off");
  } else {
    view.framed = false;
    view.frameCheck = best.analysed || !best.error.empty() ? PictureCheckText(best) : PictureCheckText(first);
    view.error = "the 3D view could not be framed on " + std::to_string(elements.size()) + " element(s) (framed false; " +
                 view.frameCheck + ")";
  }
  SetBack(saved, view);
  return view;
}

}  // namespace Korvane
