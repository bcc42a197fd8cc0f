#pragma once
// The add-on's four entry points as linked into a test, for the simulated host to run in
// its order.

#include "Platform/Host/AddOnInterface.h"

namespace KorvaneTest {

inline AddOnEntryTable LinkedEntries() {
  AddOnEntryTable entries;
  entries.checkEnvironment = &CheckEnvironment;
  entries.registerInterface = &RegisterInterface;
  entries.initialize = &Initialize;
  entries.freeData = &FreeData;
  return entries;
}

}  // namespace KorvaneTest
