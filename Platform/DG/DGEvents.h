#pragma once
// The events a palette's panel and items send to their observers, and the browser item's
// notifications.

#include "Platform/GS/UniString.h"

namespace DG {

class Item;

struct PanelCloseRequestEvent {};

struct PanelResizeEvent {
  int horizontalChange = 0;
  int verticalChange = 0;
  int GetHorizontalChange() const { return horizontalChange; }
  int GetVerticalChange() const { return verticalChange; }
};

struct PanelWheelTrackEvent {
  int yTrack = 0;
  bool commandKey = false;
  const Item* item = nullptr;  // the item under the wheel, or null
  int GetYTrackValue() const { return yTrack; }
  bool IsCommandPressed() const { return commandKey; }
  const Item* GetItem() const { return item; }
};

struct ItemMouseDownEvent {};
struct ItemMouseUpEvent {};
struct ItemDoubleClickEvent {};
struct ItemWheelEvent {};

struct ItemWheelTrackEvent {
  int yTrack = 0;
  bool commandKey = false;
  int GetYTrackValue() const { return yTrack; }
  bool IsCommandPressed() const { return commandKey; }
};

struct BrowserURLChangeEvent {
  GS::UniString url;
  const GS::UniString& GetURL() const { return url; }
};

struct BrowserNewTabEvent {
  GS::UniString url;
  const GS::UniString& GetURL() const { return url; }
};

struct BrowserLoadingStateChangeEvent {
  bool isLoading = false;
  bool IsLoading() const { return isLoading; }
};

}  // namespace DG
