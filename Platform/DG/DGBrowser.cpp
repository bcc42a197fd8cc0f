/*
 * Joins a panel item to the embedded browser that the host supplies. Calls on the item go down to
 * the backend as UTF-8 text, and the backend's notifications come back through a small adapter,
 * which wraps each in an event and passes it to the item's virtual handlers. The backend may be
 * null for the item's whole life, so every call down checks for that first.
 */
#include "Platform/DG/DGBrowser.h"

#include "Platform/Host/DGCalls.h"

namespace DG {

class Browser::Events final : public BrowserEvents {
 public:
  explicit Events(Browser& item) : item_(item) {}
  bool OnURLWillChange(const std::string& url) override { return item_.URLWillChange(BrowserURLChangeEvent{GS::UniString(url)}); }
  void OnNewTabRequested(const std::string& url) override { item_.NewTabRequested(BrowserNewTabEvent{GS::UniString(url)}); }
  void OnLoadingStateChange(bool isLoading) override {
    item_.OnLoadingStateChange(BrowserLoadingStateChangeEvent{isLoading});
  }

 private:
  Browser& item_;
};

Browser::Browser(Panel& panel, short id)
    : Item(panel, id, panel.GetWidth(), panel.GetHeight()), events_(std::make_unique<Events>(*this)) {
  // The adapter is built in the initialiser list because the host is given its address here.
  backend_ = HostCallCreateBrowser(*events_);
}

Browser::~Browser() {
  // Runs while events_ still exists, since members are destroyed only after this body; the backend
  // was created with a pointer to that adapter.
  if (backend_ != nullptr) HostCallDestroyBrowser(backend_);
}

void Browser::LoadURL(const GS::UniString& url) {
  if (backend_ != nullptr) backend_->LoadURL(url.ToUtf8());
}

bool Browser::ExecuteJS(const GS::UniString& script) {
  return backend_ != nullptr && backend_->ExecuteJS(script.ToUtf8());
}

bool Browser::RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) {
  // An empty reference is answered with false here and does not reach the backend.
  return backend_ != nullptr && object && backend_->RegisterAsynchJSObject(object);
}

void Browser::SetZoomLevel(double level) {
  if (backend_ != nullptr) backend_->SetZoomLevel(level);
}

void Browser::DisableZooming() {
  if (backend_ != nullptr) backend_->DisableZooming();
}

Platform::OS::Win::HWND Browser::GetWindow() const { return backend_ != nullptr ? backend_->Window() : nullptr; }

bool Browser::URLWillChange(const BrowserURLChangeEvent&) { return true; }

void Browser::NewTabRequested(const BrowserNewTabEvent& event) {
  // No unfiltered tab or window is ever opened for a page.
  if (backend_ != nullptr) backend_->NewTabDeclined(event.GetURL().ToUtf8());
}

void Browser::OnLoadingStateChange(const BrowserLoadingStateChangeEvent&) {}

int GetCefDebugPort() { return HostCallGetCefDebugPort(); }

}  // namespace DG
