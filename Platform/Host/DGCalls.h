#pragma once
// The dialog domain of the host's table: the embedded browser behind a browser item.
//
// The host makes one backend per browser item and talks back through the item's events;
// without a table, a dialog domain or an entry, no backend is made and the debug port is 0.

#include "Platform/Host/HostTable.h"

#include <cstdint>

namespace DG {
class BrowserBackend;
class BrowserEvents;
}  // namespace DG

struct HostDGCalls {
  std::uint32_t structSize = sizeof(HostDGCalls);

  // The backend belongs to the host; the item hands it back with destroyBrowser.
  DG::BrowserBackend* (*createBrowser)(DG::BrowserEvents* events) = nullptr;
  void (*destroyBrowser)(DG::BrowserBackend* backend) = nullptr;
  std::int32_t (*getCefDebugPort)() = nullptr;
};

DG::BrowserBackend* HostCallCreateBrowser(DG::BrowserEvents& events);
void HostCallDestroyBrowser(DG::BrowserBackend* backend);
std::int32_t HostCallGetCefDebugPort();
