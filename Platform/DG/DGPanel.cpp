/*
 * Keeps the items and observers of a panel and hands host events on to the observers. Items enter
 * and leave the panel's list in their own constructor and destructor, so the panel must outlive
 * them. Each Send call first asks the panel whether it is processing events and drops the event if
 * not; otherwise it walks a copy of the observer list. The lists hold plain pointers and own
 * nothing.
 */
#include "Platform/DG/DGPanel.h"

#include <algorithm>

namespace DG {
namespace {

// The palette dialog resource: 450 x 600 with one browser item filling it.
constexpr int kPaletteWidth = 450;
constexpr int kPaletteHeight = 600;

template <class T>
void Remove(std::vector<T*>& list, T* entry) {
  // std::remove only moves the kept pointers forward and returns the new end; erase then cuts off
  // the tail. An entry that is not in the list changes nothing.
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

}  // namespace

Item::Item(Panel& panel, short id, int width, int height) : panel_(panel), id_(id), width_(width), height_(height) {
  panel_.AddItem(*this);
}

Item::~Item() { panel_.RemoveItem(*this); }

void Item::Resize(int horizontalChange, int verticalChange) {
  // The clamp loses the excess: a width of 100 changed by -150 becomes 0, and a later +150 gives
  // 150, not 100.
  width_ = std::max(0, width_ + horizontalChange);
  height_ = std::max(0, height_ + verticalChange);
}

void Item::Attach(ItemObserver& observer) {
  // An observer attached twice is stored once, so it hears each event once and a single Detach
  // removes it.
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) observers_.push_back(&observer);
}

void Item::Detach(ItemObserver& observer) { Remove(observers_, &observer); }

template <class Call>
void Item::Notify(Call call) {
  if (!panel_.IsProcessingEvents()) return;
  const std::vector<ItemObserver*> observers = observers_;  // an observer may detach itself
  for (ItemObserver* observer : observers) {
    // Each observer gets a fresh flag and its answer is not read, so one observer cannot keep an
    // event from the next.
    bool processed = false;
    call(*observer, &processed);
  }
}

void Item::SendMouseDown() {
  Notify([](ItemObserver& o, bool* p) { o.ItemMouseDown(ItemMouseDownEvent{}, p); });
}
void Item::SendMouseUp() {
  Notify([](ItemObserver& o, bool* p) { o.ItemMouseUp(ItemMouseUpEvent{}, p); });
}
void Item::SendDoubleClick() {
  Notify([](ItemObserver& o, bool* p) { o.ItemDoubleClicked(ItemDoubleClickEvent{}, p); });
}
void Item::SendWheelTrackEntered() {
  Notify([](ItemObserver& o, bool* p) { o.ItemWheelTrackEntered(ItemWheelEvent{}, p); });
}
void Item::SendWheelTrack(int yTrack, bool commandKey) {
  Notify([&](ItemObserver& o, bool* p) { o.ItemWheelTracked(ItemWheelTrackEvent{yTrack, commandKey}, p); });
}
void Item::SendWheelTrackExited() {
  Notify([](ItemObserver& o, bool* p) { o.ItemWheelTrackExited(ItemWheelEvent{}, p); });
}

void Panel::EnableItems() {
  for (Item* item : items_) item->Enable();
}

void Panel::DisableItems() {
  for (Item* item : items_) item->Disable();
}

void Panel::Attach(PanelObserver& observer) {
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) observers_.push_back(&observer);
}

void Panel::Detach(PanelObserver& observer) { Remove(observers_, &observer); }

void Panel::RemoveItem(Item& item) { Remove(items_, &item); }

Item* Panel::FindItem(short id) const {
  // Ids are not checked for duplicates when items are added; if two share one, the item added
  // first is found.
  const auto it = std::find_if(items_.begin(), items_.end(), [id](const Item* item) { return item->GetId() == id; });
  return it != items_.end() ? *it : nullptr;
}

bool Panel::SendCloseRequest() {
  if (!IsProcessingEvents()) return false;
  // One flag is shared by all observers, so a later one can overwrite an earlier answer. With no
  // observers the close is not accepted.
  bool accepted = false;
  const std::vector<PanelObserver*> observers = observers_;
  for (PanelObserver* observer : observers) observer->PanelCloseRequested(PanelCloseRequestEvent{}, &accepted);
  return accepted;
}

void Panel::SendResize(int horizontalChange, int verticalChange) {
  if (!IsProcessingEvents()) return;
  // The size is updated before the observers run, so they already read the new one. The event
  // carries the change as asked for: a width of 450 with -500 becomes 0, yet observers are told
  // -500.
  width_ = std::max(0, width_ + horizontalChange);
  height_ = std::max(0, height_ + verticalChange);
  const std::vector<PanelObserver*> observers = observers_;
  for (PanelObserver* observer : observers) observer->PanelResized(PanelResizeEvent{horizontalChange, verticalChange});
}

void Panel::SendWheelTrack(int yTrack, bool commandKey, const Item* item) {
  if (!IsProcessingEvents()) return;
  const std::vector<PanelObserver*> observers = observers_;
  for (PanelObserver* observer : observers) {
    bool processed = false;
    observer->PanelWheelTracked(PanelWheelTrackEvent{yTrack, commandKey, item}, &processed);
  }
}

// Both module arguments are ignored, and the size comes from the constants above whatever the
// dialog id is.
Palette::Palette(std::intptr_t /*resourceModule*/, short dialogId, std::intptr_t /*dialogResourceModule*/,
                 const GS::Guid& guid)
    : Panel(kPaletteWidth, kPaletteHeight), dialogId_(dialogId), guid_(guid) {}

}  // namespace DG

Platform::OS::Win::HWND DGGetDialogItemWindow(const DG::Panel& panel, short itemId) {
  const DG::Item* item = panel.FindItem(itemId);
  return item != nullptr ? item->GetWindow() : nullptr;
}
