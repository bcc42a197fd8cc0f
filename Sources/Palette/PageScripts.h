#pragma once
// The scripts the palette runs in its page after every completed load: the token pull,
// the CAD client (window.korvaneCadBridge, trusted pages only) and the input shim.

#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Waits up to 50 x 100 ms for window.korvane, then hands the web application's own
// sign-in token (window.getFirebaseToken) to onAuthToken.
std::string_view TokenPullScript();
// Installs the synthetic ctrl+wheel entry point, the pointer tracking and the
// double-click repeat; once per document.
std::string_view InputShimScript();

// ['origin1','origin2'] for the CAD client's origin test; "[]" for none. The origins are
// fixed texts of the build and go in unescaped.
std::string AllowedOriginsArrayText(const std::vector<std::string>& origins);
// window.korvaneCadBridge: protocol versions, and postMessage with the origin test and
// the 256 KiB limit.
std::string_view CadBridgeBootstrapScript();
// The whole CAD client for the given origins array text.
std::string ComposeCadClientScript(std::string_view originsArray);

}  // namespace Korvane
