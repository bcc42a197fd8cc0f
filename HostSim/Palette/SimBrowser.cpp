/*
 * Keeps a hand-driven page in memory: requests are appended to public lists, and the page's moves
 * are passed to the events object. LoadURL and Navigate share one path, in which a refusal changes
 * nothing but the list of vetoed addresses. Scripts are recorded only once an address has been
 * accepted.
 */
#include "HostSim/Palette/SimBrowser.h"

namespace HostSim {

namespace Win = Platform::OS::Win;

// The render window takes window_ as its parent, so window_ must stay declared before
// renderWindow_ in the class.
SimBrowser::SimBrowser(DG::BrowserEvents& events)
    : events_(events),
      window_(Win::SimCreateWindow("CefBrowserWindow", nullptr, kScreenRect, true)),
      renderWindow_(Win::SimCreateWindow("Chrome_RenderWidgetHostHWND", window_, kScreenRect, true)) {}

SimBrowser::~SimBrowser() { Win::SimDestroyWindow(window_); }

void SimBrowser::LoadURL(const std::string& url) {
  // Recorded before the item decides, so a refused load appears both here and in vetoed.
  loadRequests.push_back(url);
  Navigate(url);
}

bool SimBrowser::ExecuteJS(const std::string& script) {
  if (currentUrl_.empty()) return false;
  scripts.push_back(script);
  return true;
}

bool SimBrowser::RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) {
  // Refused attempts count too, and they leave an earlier page object in place.
  ++registrations;
  if (!acceptRegistration) return false;
  pageObject_ = object;
  return true;
}

bool SimBrowser::Navigate(const std::string& url) {
  if (!events_.OnURLWillChange(url)) {
    vetoed.push_back(url);
    return false;
  }
  currentUrl_ = url;
  // State is updated before the callback, so code running inside it sees the new address and
  // IsLoading as true.
  loading_ = true;
  events_.OnLoadingStateChange(true);
  return true;
}

void SimBrowser::FinishLoading() {
  loading_ = false;
  events_.OnLoadingStateChange(false);
}

void SimBrowser::RequestNewTab(const std::string& url) { events_.OnNewTabRequested(url); }

JS::Ref<JS::Base> SimBrowser::CallPageObject(const std::string& function, const JS::Ref<JS::Base>& argument) {
  if (!pageObject_) return nullptr;
  const JS::Ref<JS::Function> target = pageObject_->FindFunction(function);
  return target ? target->Call(argument) : nullptr;
}

JS::Ref<JS::Base> SimBrowser::CallPageObject(const std::string& function, const std::string& text) {
  return CallPageObject(function, std::make_shared<JS::Value>(GS::UniString(text)));
}

std::vector<std::string> SimBrowser::TakeCadMessages() {
  std::vector<std::string> messages;
  // readScripts_ remembers where the last call stopped: with 5 scripts and a position of 3, only
  // indexes 3 and 4 are read. This relies on scripts only growing.
  for (; readScripts_ < scripts.size(); ++readScripts_) {
    const PageScriptEffect effect = ReadPageScript(scripts[readScripts_]);
    if (effect.kind == PageScriptEffect::Kind::DomEvent && effect.eventName == "korvane-cad-message") {
      messages.push_back(effect.json);
    }
  }
  return messages;
}

}  // namespace HostSim
