#pragma once
// The simulated host's dialog domain: it makes the browser backend of each browser item.
// By default that is the in-process SimBrowser; `hostsim page` puts its line-oriented
// browser in its place.

#include "HostSim/Palette/SimBrowser.h"
#include "Platform/Host/DGCalls.h"

#include <functional>
#include <memory>

namespace HostSim {

using BrowserFactory = std::function<std::unique_ptr<DG::BrowserBackend>(DG::BrowserEvents&)>;

const HostDGCalls* DGDomain();
// An empty factory restores the in-process SimBrowser.
void SetBrowserFactory(BrowserFactory factory);
// The newest in-process browser that still exists, or null.
SimBrowser* CurrentSimBrowser();
// Whether the backend is one the host made and has not destroyed yet.
bool IsLiveBrowser(const DG::BrowserBackend* backend);
void SetCefDebugPort(std::int32_t port);
// The add-on is going away: drop every browser and the page objects it registered, which
// point into its code, before the module is unloaded.
void ForgetBrowsers();

}  // namespace HostSim
