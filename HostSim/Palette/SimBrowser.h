#pragma once
// The simulated host's in-process browser: a page that tests drive by hand. It records
// what the add-on asks of it (addresses, scripts, zoom, the page object) and plays the
// page's side: navigations, loads, new-tab requests and calls of the page object.
// Its window (made on the thread that makes the browser) has one child, the page's
// render window, both over the screen rectangle kScreenRect. Main thread only.

#include "HostSim/Palette/PageScriptReader.h"
#include "Platform/DG/DGBrowserBackend.h"
#include "Platform/JS/JSObject.h"
#include "Platform/JS/JSValue.h"

#include <string>
#include <vector>

namespace HostSim {

class SimBrowser final : public DG::BrowserBackend {
 public:
  static constexpr Platform::OS::Win::RECT kScreenRect{100, 50, 550, 650};

  explicit SimBrowser(DG::BrowserEvents& events);
  ~SimBrowser() override;
  SimBrowser(const SimBrowser&) = delete;
  SimBrowser& operator=(const SimBrowser&) = delete;

  // What the add-on calls.
  void LoadURL(const std::string& url) override;
  bool ExecuteJS(const std::string& script) override;
  bool RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) override;
  void SetZoomLevel(double level) override { zoomLevels.push_back(level); }
  void DisableZooming() override { zoomingDisabled = true; }
  void NewTabDeclined(const std::string& url) override { declinedTabs.push_back(url); }
  Platform::OS::Win::HWND Window() const override { return window_; }
  Platform::OS::Win::HWND RenderWindow() const { return renderWindow_; }

  // The page's side. Navigate asks the item first and, when it may load, starts loading
  // the address; FinishLoading completes the load.
  bool Navigate(const std::string& url);
  void FinishLoading();
  void RequestNewTab(const std::string& url);
  // Calls a function of the registered page object; null when there is no such function.
  JS::Ref<JS::Base> CallPageObject(const std::string& function, const JS::Ref<JS::Base>& argument);
  JS::Ref<JS::Base> CallPageObject(const std::string& function, const std::string& text);

  // Details of the 'korvane-cad-message' events pushed since the last call, as JSON texts.
  std::vector<std::string> TakeCadMessages();

  const std::string& CurrentUrl() const { return currentUrl_; }
  bool IsLoading() const { return loading_; }
  const JS::Ref<JS::Object>& PageObject() const { return pageObject_; }

  std::vector<std::string> loadRequests;  // every LoadURL
  std::vector<std::string> vetoed;        // navigations the item refused
  std::vector<std::string> scripts;       // every script run, in order
  std::vector<std::string> declinedTabs;
  std::vector<double> zoomLevels;
  bool zoomingDisabled = false;
  int registrations = 0;
  bool acceptRegistration = true;  // what RegisterAsynchJSObject answers

 private:
  DG::BrowserEvents& events_;
  Platform::OS::Win::HWND window_ = nullptr;
  Platform::OS::Win::HWND renderWindow_ = nullptr;
  std::string currentUrl_;
  bool loading_ = false;
  JS::Ref<JS::Object> pageObject_;
  std::size_t readScripts_ = 0;
};

}  // namespace HostSim
