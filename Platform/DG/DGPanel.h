#pragma once
// A host panel with its items, and the palette: a modeless panel that the host shows and
// hides. Main thread only.
//
// The host delivers window events through the Send... calls; they reach the observers
// only between BeginEventProcessing and EndEventProcessing.

#include "Platform/DG/DGObservers.h"
#include "Platform/GS/Guid.h"
#include "Platform/GS/UniString.h"
#include "Platform/OS/MessageHooks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DG {

class Panel;

class Item {
 public:
  Item(Panel& panel, short id, int width, int height);
  virtual ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  Panel& GetPanel() const { return panel_; }
  short GetId() const { return id_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  bool IsEnabled() const { return enabled_; }
  // The host's window of the item; null for items without one of their own.
  virtual Platform::OS::Win::HWND GetWindow() const { return nullptr; }

  void Resize(int horizontalChange, int verticalChange);
  void Enable() { enabled_ = true; }
  void Disable() { enabled_ = false; }
  void Attach(ItemObserver& observer);
  void Detach(ItemObserver& observer);

  // Called by the host.
  void SendMouseDown();
  void SendMouseUp();
  void SendDoubleClick();
  void SendWheelTrackEntered();
  void SendWheelTrack(int yTrack, bool commandKey);
  void SendWheelTrackExited();

 private:
  template <class Call>
  void Notify(Call call);

  Panel& panel_;
  short id_;
  int width_;
  int height_;
  bool enabled_ = true;
  std::vector<ItemObserver*> observers_;
};

class Panel {
 public:
  Panel(int width, int height) : width_(width), height_(height) {}
  virtual ~Panel() = default;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  const GS::UniString& GetTitle() const { return title_; }
  void SetTitle(const GS::UniString& title) { title_ = title; }

  void EnableItems();
  void DisableItems();
  // Item moves and resizes between these two calls are drawn as one change.
  void BeginMoveResizeItems() { ++moveResizeDepth_; }
  void EndMoveResizeItems() {
    if (moveResizeDepth_ > 0) --moveResizeDepth_;
  }
  bool IsMovingOrResizingItems() const { return moveResizeDepth_ > 0; }

  void Attach(PanelObserver& observer);
  void Detach(PanelObserver& observer);
  Item* FindItem(short id) const;
  virtual bool IsProcessingEvents() const { return true; }

  // Called by the host. SendCloseRequest answers whether an observer accepted the close.
  bool SendCloseRequest();
  void SendResize(int horizontalChange, int verticalChange);
  void SendWheelTrack(int yTrack, bool commandKey, const Item* item);

 private:
  friend class Item;
  void AddItem(Item& item) { items_.push_back(&item); }
  void RemoveItem(Item& item);

  int width_;
  int height_;
  GS::UniString title_;
  int moveResizeDepth_ = 0;
  std::vector<Item*> items_;
  std::vector<PanelObserver*> observers_;
};

class Palette : public Panel {
 public:
  // The add-on file's resources, the dialog resource and the palette's fixed GUID.
  Palette(std::intptr_t resourceModule, short dialogId, std::intptr_t dialogResourceModule, const GS::Guid& guid);

  short GetDialogId() const { return dialogId_; }
  const GS::Guid& GetGuid() const { return guid_; }

  void Show(short position = 0) {
    shownWith_ = position;
    visible_ = true;
  }
  void Hide() { visible_ = false; }
  bool IsVisible() const { return visible_; }
  short LastShowArgument() const { return shownWith_; }

  void BeginEventProcessing() { processing_ = true; }
  void EndEventProcessing() { processing_ = false; }
  bool IsProcessingEvents() const override { return processing_; }

 private:
  short dialogId_;
  GS::Guid guid_;
  bool visible_ = false;
  bool processing_ = false;
  short shownWith_ = 0;
};

}  // namespace DG

// The window of the panel's item with that id; null when there is no such item or it has none.
Platform::OS::Win::HWND DGGetDialogItemWindow(const DG::Panel& panel, short itemId);
