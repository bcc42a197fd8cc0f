// The snapshot state until the snapshot store is part of this build: no snapshot can be
// taken, and the hello says so. The snapshot store's mode decision replaces this file.

#include "Engine/WriteHost.h"

namespace Korvane::CadV2::AcHost {

HelloSnapshotState WriteHost::SnapshotMode() {
  HelloSnapshotState state;
  state.mode = "unavailable";
  state.reason = "no_capability";
  return state;
}

}  // namespace Korvane::CadV2::AcHost
