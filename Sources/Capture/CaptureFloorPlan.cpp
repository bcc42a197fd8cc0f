// The floor-plan picture: the plan in front, on the story the request's level names,
// zoomed to the elements' boxes, saved, and the zoom, story and front window set back.

#include "Capture/CaptureViewPicture.h"
#include "Capture/FrameElements.h"
#include "Capture/ImageOperations.h"
#include "Capture/SaveViewPicture.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <string>

namespace Korvane {

CapturedView CaptureFloorPlan(const CaptureViewRequest& request) {
  CapturedView view;
  const ModelBox box = UnionElementBoxes(request.zoomTo);

  // The window in front is read before anything changes, or nothing is changed.
  API_WindowInfo savedWindow{};
  if (const GSErrCode err = HostCallGetCurrentWindow(savedWindow); err != 0) {
    view.error = "cannot read the window in front (err " + std::to_string(err) + ")";
    return view;
  }

  // The last story in index order at or below the level wins.
  std::int16_t active = 0;
  std::int16_t chosen = 0;
  bool storiesRead = false;
  API_StoryInfo stories{};
  if (HostCallGetStorySettings(stories) == 0) {
    active = stories.actStory;
    chosen = active;
    if (request.hasLevel) {
      for (const API_StoryType& story : stories.data) {
        if (story.index < stories.firstStory || story.index > stories.lastStory) continue;
        if (story.level <= request.levelHeightMm / 1000.0 + 1e-6) chosen = story.index;
      }
    }
    storiesRead = true;
  }

  API_WindowInfo plan{};
  plan.typeID = HostWindowKind::FloorPlan;
  if (const GSErrCode err = HostCallChangeWindow(plan); err != 0) {
    view.error = "cannot bring the floor plan to the front (err " + std::to_string(err) + ")";
    return view;
  }

  bool storyChanged = false;
  if (storiesRead && chosen != active) {
    API_StoryCmdType go{};
    go.index = chosen;
    storyChanged = HostCallChangeStory(go) == 0;
  }

  API_Box savedZoom{};
  const GSErrCode zoomReadErr = HostCallGetZoom(savedZoom);
  const bool zoomRead = zoomReadErr == 0;
  if (box.hasBox && !zoomRead) {
    // The plan is not zoomed when its zoom could not be put back.
    view.error = "cannot read the floor plan's zoom (err " + std::to_string(zoomReadErr) + ")";
  } else if (box.hasBox) {
    const GSErrCode zoomErr = HostCallSetZoom(API_Box{box.xMin, box.yMin, box.xMax, box.yMax});
    view.renderNotes = "zoom err " + std::to_string(zoomErr) + " box (" + NoteNumber(box.xMin) + ", " +
                       NoteNumber(box.yMin) + ")-(" + NoteNumber(box.xMax) + ", " + NoteNumber(box.yMax) + "); story " +
                       std::to_string(chosen);
  } else {
    view.renderNotes = "no model element: the plan as it is";
  }

  if (view.error.empty()) {
    view.ok = SaveViewPicture(true, view.bytes, view.error);
    // 0 x 0 when unreadable: the transcode that follows reads the size again and refuses it.
    if (view.ok) (void)ReadImageSize(view.bytes, view.width, view.height);
  }

  if (zoomRead && HostCallSetZoom(savedZoom) != 0) view.viewSetBack = false;
  if (storyChanged) {
    API_StoryCmdType back{};
    back.index = active;
    if (HostCallChangeStory(back) != 0) view.viewSetBack = false;
  }
  if (HostCallChangeWindow(savedWindow) != 0) view.viewSetBack = false;
  view.description = "floor plan";
  return view;
}

}  // namespace Korvane
