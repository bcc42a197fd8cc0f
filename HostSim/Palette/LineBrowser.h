#pragma once
// The browser of `hostsim page`: an outside program plays the page over JSON lines. What
// the add-on does to the page goes out as one line each (loads it asks for, navigation
// decisions, scripts, pushed events, page actions, registrations, zoom); the page's side
// comes in through Apply, one parsed line at a time. Main thread.

#include "HostSim/Palette/LineJson.h"
#include "Platform/DG/DGBrowserBackend.h"

#include <functional>
#include <string>

namespace HostSim {

class LineBrowser final : public DG::BrowserBackend {
 public:
  using Emit = std::function<void(const std::string& jsonLine)>;

  LineBrowser(DG::BrowserEvents& events, Emit emit) : events_(events), emit_(std::move(emit)) {}

  void LoadURL(const std::string& url) override;
  bool ExecuteJS(const std::string& script) override;
  bool RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) override;
  void SetZoomLevel(double level) override;
  void DisableZooming() override;
  void NewTabDeclined(const std::string& url) override;

  // One line from the page: {"op":"loaded"}, {"op":"navigate","url":..},
  // {"op":"newTab","url":..}, {"op":"call","function":..,"arg":..,"id":..}.
  // False when the op is not one of these or lacks what it needs.
  bool Apply(const LineValue& line, std::string& error);

 private:
  void Navigate(const std::string& url);

  DG::BrowserEvents& events_;
  Emit emit_;
  std::string currentUrl_;
  JS::Ref<JS::Object> pageObject_;
};

}  // namespace HostSim
