#pragma once
// The menu's model send to the backend and the trigger file's model export to a file.
// Both export the visible 3D model to a .glb with the user's settings and share one
// process-wide busy flag, so at most one of them runs at a time. Main thread.

#include "Export/PageActions.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <string>

namespace Korvane {

// The send reports to the page as page actions of kind model.
using SendModelPage = PageActions;
void SetSendModelPage(SendModelPage page);

// 0 when the export was scheduled, 0x81060001 when refused.
[[nodiscard]] GSErrCode RunSendModelToKorvane();
// 0 when the export ran (whether or not it succeeded), 0x81060001 when refused.
[[nodiscard]] GSErrCode ExportModelToFile();

// The backend's address fixed in the build; tests point it at their own server.
void SetSendModelBackendForTests(std::string baseUrl);
// True while a send or a file export runs.
bool SendModelBusy();

}  // namespace Korvane
