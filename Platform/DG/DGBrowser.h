#pragma once
// The browser item: a panel item over the host's embedded browser. Main thread only.
//
// Derived items filter navigation and new tabs and watch the loading state by overriding
// the three notification handlers; the base handlers load what is asked, open no new tab
// and do nothing on a loading change. Without a host browser the item loads nothing and
// runs no script.

#include "Platform/DG/DGBrowserBackend.h"
#include "Platform/DG/DGPanel.h"

#include <memory>
#include <string>

namespace DG {

class Browser : public Item {
 public:
  Browser(Panel& panel, short id);
  ~Browser() override;

  void LoadURL(const GS::UniString& url);
  bool ExecuteJS(const GS::UniString& script);
  bool RegisterAsynchJSObject(const JS::Ref<JS::Object>& object);
  void SetZoomLevel(double level);
  void DisableZooming();
  Platform::OS::Win::HWND GetWindow() const override;

 protected:
  virtual bool URLWillChange(const BrowserURLChangeEvent& event);
  virtual void NewTabRequested(const BrowserNewTabEvent& event);
  virtual void OnLoadingStateChange(const BrowserLoadingStateChangeEvent& event);

 private:
  class Events;
  std::unique_ptr<Events> events_;
  BrowserBackend* backend_ = nullptr;
};

// The port of the embedded browser's remote debugger, 0 when it has none.
int GetCefDebugPort();

}  // namespace DG
