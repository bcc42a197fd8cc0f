/*
 * Makes and destroys the browser backends of the simulated host and hands them out through a table
 * of plain function pointers. One function-local state owns every backend made here; a second list
 * holds bare pointers to the in-process ones, so they can be found by their own type. Whatever
 * drops a backend must drop both entries. The factory is read at each creation, so changing it
 * leaves existing browsers alone.
 */
#include "HostSim/Palette/SimDG.h"

#include <algorithm>
#include <vector>

namespace HostSim {
namespace {

struct DGState {
  BrowserFactory factory;
  std::vector<std::unique_ptr<DG::BrowserBackend>> browsers;
  std::vector<SimBrowser*> simBrowsers;
  std::int32_t debugPort = 0;
};

DGState& State() {
  static DGState state;
  return state;
}

DG::BrowserBackend* CreateBrowser(DG::BrowserEvents* events) {
  if (events == nullptr) return nullptr;
  DGState& state = State();
  std::unique_ptr<DG::BrowserBackend> backend;
  if (state.factory) {
    backend = state.factory(*events);
  } else {
    auto sim = std::make_unique<SimBrowser>(*events);
    // The bare pointer is noted before ownership moves into the base-class pointer. Browsers from
    // a factory never enter this list, so CurrentSimBrowser does not return them.
    state.simBrowsers.push_back(sim.get());
    backend = std::move(sim);
  }
  DG::BrowserBackend* raw = backend.get();
  if (raw != nullptr) state.browsers.push_back(std::move(backend));
  return raw;
}

void DestroyBrowser(DG::BrowserBackend* backend) {
  DGState& state = State();
  // The bare pointer goes first, while the object still exists. An unknown or null backend matches
  // nothing and changes neither list.
  state.simBrowsers.erase(std::remove(state.simBrowsers.begin(), state.simBrowsers.end(), backend),
                          state.simBrowsers.end());
  state.browsers.erase(std::remove_if(state.browsers.begin(), state.browsers.end(),
                                      [backend](const auto& owned) { return owned.get() == backend; }),
                       state.browsers.end());
}

std::int32_t GetDebugPort() { return State().debugPort; }

}  // namespace

const HostDGCalls* DGDomain() {
  static const HostDGCalls calls = [] {
    HostDGCalls c;
    c.createBrowser = &CreateBrowser;
    c.destroyBrowser = &DestroyBrowser;
    c.getCefDebugPort = &GetDebugPort;
    return c;
  }();
  return &calls;
}

void SetBrowserFactory(BrowserFactory factory) { State().factory = std::move(factory); }

SimBrowser* CurrentSimBrowser() {
  const DGState& state = State();
  return state.simBrowsers.empty() ? nullptr : state.simBrowsers.back();
}

bool IsLiveBrowser(const DG::BrowserBackend* backend) {
  if (backend == nullptr) return false;
  for (const auto& owned : State().browsers) {
    if (owned.get() == backend) return true;
  }
  return false;
}

void ForgetBrowsers() {
  DGState& state = State();
  state.simBrowsers.clear();
  state.browsers.clear();
}

void SetCefDebugPort(std::int32_t port) { State().debugPort = port; }

}  // namespace HostSim
