/*
 * Turns a menu choice into an action and keeps the settings menu's check marks in step with
 * Settings. HandleMenuCommand picks a command by menu id and 1-based item index. Some commands run
 * a callable that start-up installs through the Set...Action functions; until one is installed,
 * its command does nothing and answers NoError. The extract, send and export commands reload the
 * settings before they run their callable. The three toggles share one path that changes Settings,
 * saves it and redraws the marks.
 */
#include "Shell/MenuCommands.h"

#include "Shell/AddOnIds.h"
#include "Shell/Logger.h"
#include "Shell/Settings.h"

#include <exception>
#include <string>

namespace Korvane {
namespace {

// HandleMenuCommand answers this for null params, before any command runs.
constexpr GSErrCode kNoMenuParameters = static_cast<GSErrCode>(0x81060068u);

void Report(const char* text, bool attention) { HostCallReportMessage(text, attention); }

// Copy the block, flip one flag, put it back, save, refresh the marks, tell the user.
GSErrCode Toggle(bool ExtractOptions::*flag, const char* onText, const char* offText) {
  Settings& settings = Settings::Instance();
  ExtractOptions options = settings.ExtractBlock();
  // The pointer to member picks which flag to flip, so one function serves all three toggles. With
  // &ExtractOptions::includeMask at false, the copy's includeMask becomes true and the other
  // options stay as they were.
  options.*flag = !(options.*flag);
  // Must come before Save and RefreshSettingsMenuChecks, since both read the block held by
  // Settings and not this local copy.
  settings.SetExtractOptions(options);
  // A failed save does not end the toggle: the marks and the message below still follow the
  // flipped flag.
  if (!settings.Save()) LogWarn("Settings: settings.cfg could not be written; the change holds until ARCHICAD closes");
  RefreshSettingsMenuChecks();
  // The local copy already holds the new value, so true here means the flag was just switched on.
  Report(options.*flag ? onText : offText, false);
  return HostErr::NoError;
}

}  // namespace

namespace {
// Each of these four accessors returns a reference to a function-local static, so the setter and
// the command work on the same object. It is built on first use, which makes the order in which
// source files initialise their globals irrelevant.
std::function<GSErrCode()>& ShowPanelAction() {
  static std::function<GSErrCode()> action;
  return action;
}
std::function<GSErrCode(const ExtractOptions&)>& ExtractViewAction() {
  static std::function<GSErrCode(const ExtractOptions&)> action;
  return action;
}
std::function<GSErrCode()>& SendModelAction() {
  static std::function<GSErrCode()> action;
  return action;
}
std::function<GSErrCode()>& ExportModelAction() {
  static std::function<GSErrCode()> action;
  return action;
}
}  // namespace

// A later call replaces the earlier action, and an empty function makes the command do nothing
// again.
void SetShowPanelAction(std::function<GSErrCode()> action) { ShowPanelAction() = std::move(action); }
void SetExtractViewAction(std::function<GSErrCode(const ExtractOptions&)> action) {
  ExtractViewAction() = std::move(action);
}
void SetSendModelAction(std::function<GSErrCode()> action) { SendModelAction() = std::move(action); }
void SetExportModelAction(std::function<GSErrCode()> action) { ExportModelAction() = std::move(action); }

// Calling an empty std::function throws, hence the test first. The action's own code is passed on
// here, unlike in the three commands below.
GSErrCode ShowPanelCommand() { return ShowPanelAction() ? ShowPanelAction()() : HostErr::NoError; }

// A refusal has already been shown to the user, so its code goes no further.
GSErrCode DoExtractView() {
  (void)Settings::Instance().Load();  // without a readable settings.cfg the values in memory stay
  // Load has to run first, so that an edit made to settings.cfg by hand reaches this extraction.
  // The action receives a reference to the live block, not a copy.
  if (ExtractViewAction()) ExtractViewAction()(Settings::Instance().ExtractBlock());
  return HostErr::NoError;
}

GSErrCode DoSendModel() {
  (void)Settings::Instance().Load();  // without a readable settings.cfg the values in memory stay
  // The action's result is dropped, so the host sees NoError whether or not the send worked.
  if (SendModelAction()) SendModelAction()();
  return HostErr::NoError;
}

GSErrCode DoExportModel() {
  (void)Settings::Instance().Load();  // without a readable settings.cfg the values in memory stay
  // Handled like the model send: the settings are reloaded, an empty action is skipped and the
  // result is dropped.
  if (ExportModelAction()) ExportModelAction()();
  return HostErr::NoError;
}

GSErrCode ViewLogsCommand() {
  (void)Logger::Instance().EnsureOpen();  // the folder is opened even when the log file cannot be
  // Failure to open the folder is the one outcome the user is told about; the command still
  // answers NoError.
  if (!Logger::Instance().OpenFolderInShell()) {
    Report("KOR\\VANE: could not open the log folder.", true);
  }
  return HostErr::NoError;
}

GSErrCode ToggleSemanticMask() {
  return Toggle(&ExtractOptions::includeMask,
                "KOR\\VANE: Semantic Mask is ON. Each extract also renders a per-category color mask and uploads it "
                "with the 3D view.",
                "KOR\\VANE: Semantic Mask is OFF (uploads the 3D view only).");
}

GSErrCode ToggleSaveDebugCapture() {
  return Toggle(&ExtractOptions::debugDump,
                "KOR\\VANE: Save Debug Capture is ON. Each extract writes a copy of the captured image to the logs "
                "folder (last_extract.jpg); open it via View Logs.",
                "KOR\\VANE: Save Debug Capture is OFF.");
}

GSErrCode ToggleMaskPerElement() {
  return Toggle(&ExtractOptions::maskSplitInstances,
                "KOR\\VANE: mask colors are now PER ELEMENT. Every element becomes its own selectable segment in the "
                "panel.",
                "KOR\\VANE: mask colors are now PER ELEMENT TYPE. Elements of the same type (walls, windows, ...) "
                "share one segment color.");
}

GSErrCode HandleMenuCommand(const MenuParams* params) {
  // Must stay ahead of the reads below, which dereference params.
  if (params == nullptr) {
    return kNoMenuParameters;
  }
  const GSResID menu = params->menuItemRef.menuResID;
  const std::int32_t item = params->menuItemRef.itemIndex;
  // The host calls in here; nothing may escape back into it.
  try {
    if (menu == kMainMenuStrings) {
      // The numbers are positions in the menu, so reordering its items means changing these cases
      // too.
      switch (item) {
        case 1: return ShowPanelCommand();
        case 2: return DoExtractView();
        case 3: return DoSendModel();
        case 4: return ViewLogsCommand();
        default: return HostErr::NoError;
      }
    }
    if (menu == kSettingsMenuStrings) {
      // The same numbering is used by RefreshSettingsMenuChecks: 1 is includeMask, 2 is debugDump,
      // 3 is maskSplitInstances. If the two disagree, a click ticks the wrong item.
      switch (item) {
        case 1: return ToggleSemanticMask();
        case 2: return ToggleSaveDebugCapture();
        case 3: return ToggleMaskPerElement();
        default: return HostErr::NoError;
      }
    }
  } catch (const std::exception& e) {
    LogError(std::string("Korvane: menu command failed (") + e.what() + ")");
  } catch (...) {
    LogError("Korvane: menu command failed");
  }
  // Reached for a menu that is neither of the two, and after a caught exception, which is logged
  // but not reported to the host as an error.
  return HostErr::NoError;
}

void SetSettingsMenuCheck(std::int32_t item, bool checked) {
  const MenuItemRef ref{kSettingsMenuStrings, item};
  GSFlags flags = 0;
  // The current flags are read first because the call below writes the whole flag word. If they
  // cannot be read, the item is left alone, as writing from zero would drop its other flags.
  if (HostCallGetMenuItemFlags(ref, flags) != HostErr::NoError) {
    return;
  }
  // Only the check bit changes: OR sets it, AND with its complement clears it, and doing either
  // twice gives the same result.
  flags = checked ? (flags | kMenuItemChecked) : (flags & ~kMenuItemChecked);
  HostCallSetMenuItemFlags(ref, flags);
}

void RefreshSettingsMenuChecks() {
  // Reads the live block, so call this after the settings have changed, as Toggle does.
  const ExtractOptions& options = Settings::Instance().ExtractBlock();
  SetSettingsMenuCheck(1, options.includeMask);
  SetSettingsMenuCheck(2, options.debugDump);
  SetSettingsMenuCheck(3, options.maskSplitInstances);
}

}  // namespace Korvane
