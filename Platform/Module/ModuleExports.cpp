// The module's only two exported functions; every other symbol of the module is hidden.

#include "Platform/Host/AddOnInterface.h"
#include "Platform/Host/ShellCalls.h"

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

KORVANE_EXPORT GSErrCode GetExportedFuncAddrs(std::int32_t format, AddOnEntryTable* entries) {
  if (format != kAddOnInterfaceFormat || entries == nullptr || entries->structSize != sizeof(AddOnEntryTable)) {
    return HostErr::GeneralError;
  }
  entries->checkEnvironment = &CheckEnvironment;
  entries->registerInterface = &RegisterInterface;
  entries->initialize = &Initialize;
  entries->freeData = &FreeData;
  return HostErr::NoError;
}

KORVANE_EXPORT GSErrCode SetImportedFuncAddrs(std::int32_t format, const HostFunctionTable* table) {
  if (format != kAddOnInterfaceFormat) {
    return HostErr::GeneralError;
  }
  // A table laid out for another build would be read at the wrong offsets.
  if (table != nullptr && (table->structSize != sizeof(HostFunctionTable) ||
                           (table->shell != nullptr && table->shell->structSize != sizeof(HostShellCalls)))) {
    return HostErr::GeneralError;
  }
  Platform::SetCurrentHostTable(table);
  return HostErr::NoError;
}
