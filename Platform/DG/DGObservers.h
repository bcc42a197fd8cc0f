#pragma once
// Observers of a panel and of its items. Every handler does nothing unless overridden.

#include "Platform/DG/DGEvents.h"

namespace DG {

class PanelObserver {
 public:
  virtual ~PanelObserver() = default;
  // Set *accepted to true to let the window close (the palette then decides what that means).
  virtual void PanelCloseRequested(const PanelCloseRequestEvent&, bool* /*accepted*/) {}
  virtual void PanelResized(const PanelResizeEvent&) {}
  virtual void PanelWheelTracked(const PanelWheelTrackEvent&, bool* /*processed*/) {}
};

class ItemObserver {
 public:
  virtual ~ItemObserver() = default;
  virtual void ItemMouseDown(const ItemMouseDownEvent&, bool* /*processed*/) {}
  virtual void ItemMouseUp(const ItemMouseUpEvent&, bool* /*processed*/) {}
  virtual void ItemDoubleClicked(const ItemDoubleClickEvent&, bool* /*processed*/) {}
  virtual void ItemWheelTrackEntered(const ItemWheelEvent&, bool* /*processed*/) {}
  virtual void ItemWheelTracked(const ItemWheelTrackEvent&, bool* /*processed*/) {}
  virtual void ItemWheelTrackExited(const ItemWheelEvent&, bool* /*processed*/) {}
};

}  // namespace DG
