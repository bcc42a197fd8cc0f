/*
 * Forwards browser calls to the dialog part of the host's table. The current table is asked for on
 * each call and not kept, and a null at each level is checked before an entry is called.
 */
#include "Platform/Host/DGCalls.h"

namespace {

const HostDGCalls* Domain() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table != nullptr ? table->dg : nullptr;
}

}  // namespace

DG::BrowserBackend* HostCallCreateBrowser(DG::BrowserEvents& events) {
  const HostDGCalls* dg = Domain();
  return dg != nullptr && dg->createBrowser != nullptr ? dg->createBrowser(&events) : nullptr;
}

void HostCallDestroyBrowser(DG::BrowserBackend* backend) {
  const HostDGCalls* dg = Domain();
  if (dg != nullptr && dg->destroyBrowser != nullptr && backend != nullptr) dg->destroyBrowser(backend);
}

std::int32_t HostCallGetCefDebugPort() {
  const HostDGCalls* dg = Domain();
  return dg != nullptr && dg->getCefDebugPort != nullptr ? dg->getCefDebugPort() : 0;
}
