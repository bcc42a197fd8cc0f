// Stands in for the CaptureView action until it is part of this build: the command gets a
// "failed" INTERNAL receipt that says the action is not available. Removed with its arrival.

#include "Engine/WriteHost.h"

namespace Korvane::CadV2::AcHost {

void WriteHost::CaptureView(const Message& message, const Host& sender) { RefuseUnavailableAction(message, sender); }

}  // namespace Korvane::CadV2::AcHost
