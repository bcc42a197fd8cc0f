#include "HostSim/Core/SimHost.h"

#include "HostSim/Palette/SimDG.h"
#include "HostSim/Palette/SimView.h"

#include <atomic>

namespace HostSim {
namespace {
std::atomic<SimHost*> g_current{nullptr};
}

SimHost::SimHost() : shell_(*this) {
  table_.shell = shell_.Calls();
  table_.dg = DGDomain();
  table_.view = ViewDomain();
  previous_ = g_current.exchange(this);
}

SimHost::~SimHost() {
  SimHost* self = this;
  g_current.compare_exchange_strong(self, previous_);
}

SimHost* SimHost::Current() { return g_current.load(); }

bool SimHost::LoadResources(const std::string& path, std::string* error) {
  SimResourcesResult result = ReadSimResources(path);
  if (!result.ok) {
    if (error != nullptr) *error = result.error;
    return false;
  }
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
}

}  // namespace HostSim
