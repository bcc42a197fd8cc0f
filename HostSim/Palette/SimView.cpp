/*
 * Answers the host's view calls from one shared state that callers edit through ViewState. Each
 * call checks its arguments first, then a chosen failure code, and copies the stored value out
 * only when neither applies.
 */
#include "HostSim/Palette/SimView.h"

#include "HostSim/Render/SimRender.h"

namespace HostSim {
namespace {

GSErrCode GetCurrentDatabase(API_DatabaseInfo* info) {
  const SimViewState& state = ViewState();
  if (info == nullptr) return static_cast<GSErrCode>(0x81060068u);
  if (state.databaseFails) return *state.databaseFails;
  *info = state.database;
  return HostErr::NoError;
}

GSErrCode GetPreferences(std::int32_t kind, API_WorkingUnitPrefs* prefs) {
  const SimViewState& state = ViewState();
  // Bad arguments win over a chosen failure, and on either path the caller's record stays
  // untouched.
  if (prefs == nullptr || kind != kHostPrefsWorkingUnits) return static_cast<GSErrCode>(0x81060068u);
  if (state.unitsFail) return *state.unitsFail;
  *prefs = state.units;
  return HostErr::NoError;
}

}  // namespace

const HostViewCalls* ViewDomain() {
  static const HostViewCalls calls = [] {
    HostViewCalls c;
    c.getCurrentDatabase = &GetCurrentDatabase;
    c.getPreferences = &GetPreferences;
    c.pictures = RenderDomain();
    return c;
  }();
  return &calls;
}

SimViewState& ViewState() {
  static SimViewState state;
  return state;
}

// Assigns into the same object, so references already taken from ViewState stay valid and see the
// defaults.
void ResetViewState() { ViewState() = SimViewState{}; }

}  // namespace HostSim
