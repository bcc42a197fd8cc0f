/*
 * Joins the simulated domains into one function table and publishes the host through a global
 * pointer, since the table's plain functions carry no host of their own.
 */
#include "HostSim/Core/SimHost.h"

#include "HostSim/Model3D/SimModel3D.h"
#include "HostSim/Palette/SimDG.h"
#include "HostSim/Palette/SimView.h"

#include <atomic>

namespace HostSim {
namespace {
std::atomic<SimHost*> g_current{nullptr};
}

SimHost::SimHost() : shell_(*this), json_(project_.Project()) {
  table_.shell = shell_.Calls();
  table_.project = project_.ProjectCalls();
  table_.elements = project_.ElementCalls();
  table_.json = json_.Calls();
  // Project events reach the handlers the add-on registered, synchronously.
  project_.Project().SetEventSink([this](std::int32_t event) { shell_.FireProjectEvent(event, 0); });
  table_.dg = DGDomain();
  table_.view = ViewDomain();
  table_.model3D = Model3DDomain();
  // Done last, when the table is filled; the host it displaces is kept for the destructor.
  previous_ = g_current.exchange(this);
}

SimHost::~SimHost() {
  SimHost* self = this;
  // Restores the earlier host only if this one is still current, so a newer host keeps its place.
  g_current.compare_exchange_strong(self, previous_);
}

SimHost* SimHost::Current() { return g_current.load(); }

bool SimHost::LoadResources(const std::string& path, std::string* error) {
  SimResourcesResult result = ReadSimResources(path);
  if (!result.ok) {
    if (error != nullptr) *error = result.error;
    return false;
  }
  // Reached only after a full read, so a failed one leaves the earlier resources in use.
  shell_.SetResources(std::move(result.resources));
  return true;
}

void SimHost::NoteOffMainThreadCall(const char* call) {
  ++offMainThreadCalls_;
  log_.Add(std::string("off the main thread: ") + call);
}

void SimHost::ForgetAddOn() {
  loop_.Clear();
  shell_.ForgetAddOn();
  ForgetBrowsers();
}

}  // namespace HostSim
