#pragma once
// The host's embedded browser behind one browser item, and the notifications it sends
// back to the item. The host makes one backend per item (HostCallCreateBrowser); both
// sides are used on the main thread only. Texts are UTF-8 on this side.

#include "Platform/JS/JSObject.h"
#include "Platform/OS/MessageHooks.h"

#include <string>

namespace DG {

class BrowserEvents {
 public:
  virtual ~BrowserEvents() = default;
  // Before any page loads, the one that the add-on asked for included; false: not loaded.
  virtual bool OnURLWillChange(const std::string& url) = 0;
  virtual void OnNewTabRequested(const std::string& url) = 0;
  virtual void OnLoadingStateChange(bool isLoading) = 0;
};

class BrowserBackend {
 public:
  virtual ~BrowserBackend() = default;
  virtual void LoadURL(const std::string& url) = 0;
  // Runs the script in the current page; false when there is none to run it in.
  virtual bool ExecuteJS(const std::string& script) = 0;
  // Makes the object appear in the page as window.<name>.
  virtual bool RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) = 0;
  virtual void SetZoomLevel(double level) = 0;
  virtual void DisableZooming() = 0;
  // A new-tab request that the item did not take. Nothing is opened for it.
  virtual void NewTabDeclined(const std::string& url) = 0;
  // The browser's top window, null when it has none.
  virtual Platform::OS::Win::HWND Window() const { return nullptr; }
};

}  // namespace DG
