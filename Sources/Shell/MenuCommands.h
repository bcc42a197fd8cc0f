#pragma once
// The add-on's two menus: the main menu (Show KOR\VANE Panel, Extract View, Extract 3D
// Model, View Logs) and the settings submenu with its three toggles and their check marks.
// One handler serves both. Main thread.

#include "Shell/ExtractOptions.h"

#include "Platform/Host/ShellCalls.h"

#include <cstdint>
#include <functional>

namespace Korvane {

[[nodiscard]] GSErrCode HandleMenuCommand(const MenuParams* params);

[[nodiscard]] GSErrCode ShowPanelCommand();
// The palette sits above the shell, so start-up hands the menu what showing it means.
void SetShowPanelAction(std::function<GSErrCode()> action);
// The extraction, the model send and the file export live above the shell too; start-up
// hands them in. The extraction gets the settings' extraction block.
void SetExtractViewAction(std::function<GSErrCode(const ExtractOptions& options)> action);
void SetSendModelAction(std::function<GSErrCode()> action);
void SetExportModelAction(std::function<GSErrCode()> action);
[[nodiscard]] GSErrCode DoExtractView();
[[nodiscard]] GSErrCode DoSendModel();
[[nodiscard]] GSErrCode DoExportModel();
[[nodiscard]] GSErrCode ViewLogsCommand();
[[nodiscard]] GSErrCode ToggleSemanticMask();
[[nodiscard]] GSErrCode ToggleSaveDebugCapture();
[[nodiscard]] GSErrCode ToggleMaskPerElement();

// Sets or clears the check mark of settings item `item` (1 to 3), keeping its other flags.
void SetSettingsMenuCheck(std::int32_t item, bool checked);
void RefreshSettingsMenuChecks();

}  // namespace Korvane
