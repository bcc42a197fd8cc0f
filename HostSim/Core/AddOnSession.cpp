/*
 * Drives an add-on through its entry points, stopping at the first refusal, and records each
 * answer in run_ and in the host's log. The optional results that Start fills tell Stop how far
 * start-up got, which decides whether FreeData is owed. The host is held by reference and must
 * outlive the session.
 */
#include "HostSim/Core/AddOnSession.h"

namespace HostSim {

AddOnSession::AddOnSession(SimHost& host, const AddOnEntryTable& entries) : host_(host), entries_(entries) {}

AddOnSession::~AddOnSession() { Stop(); }

bool AddOnSession::Start() {
  AddOnEnvironment environment;
  run_.addOnType = entries_.checkEnvironment(&environment);
  run_.name = environment.name.ToUtf8();
  run_.description = environment.description.ToUtf8();
  host_.Log().Add("entry CheckEnvironment -> " + std::to_string(run_.addOnType));
  if (run_.addOnType == AddOnType::DontRegister) {
    return false;
  }
  run_.registerResult = entries_.registerInterface();
  host_.Log().Add("entry RegisterInterface -> " + std::to_string(*run_.registerResult));
  if (*run_.registerResult != HostErr::NoError) {
    return false;
  }
  run_.initializeResult = entries_.initialize();
  host_.Log().Add("entry Initialize -> " + std::to_string(*run_.initializeResult));
  running_ = *run_.initializeResult == HostErr::NoError;
  return running_;
}

void AddOnSession::Stop() {
  if (stopped_) {
    return;
  }
  // Set before the calls below, so a second Stop, such as the destructor's, does nothing.
  stopped_ = true;
  running_ = false;
  // The host lets an add-on whose Initialize was called clean up, whatever it answered.
  if (run_.initializeResult) {
    run_.freeDataResult = entries_.freeData();
    host_.Log().Add("entry FreeData -> " + std::to_string(*run_.freeDataResult));
  }
  host_.ForgetAddOn();
}

}  // namespace HostSim
