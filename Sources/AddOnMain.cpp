// The add-on's four entry points, called by the host on its main thread in this order:
// CheckEnvironment, RegisterInterface, Initialize, and FreeData before unloading.

#include "Export/ExtractCommand.h"
#include "Export/SendModel.h"
#include "Palette/PageExtractRequest.h"
#include "Palette/TrustedPagePolicy.h"
#include "Palette/WebAppPalette.h"
#include "Shell/AddOnIds.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/HostEdition.h"
#include "Shell/HostLog.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/MenuCommands.h"
#include "Shell/ModuleFilePath.h"
#include "Shell/Settings.h"
#include "Shell/StartMarker.h"
#include "Shell/TriggerFilePoller.h"
#include "Shell/Version.h"

#include "Platform/Host/AddOnInterface.h"
#include "Platform/Http/NameLookup.h"
#include "Platform/Host/ShellCalls.h"
#include "Platform/RS/RSGetIndString.h"

#include <exception>
#include <string>
#include <system_error>

using namespace Korvane;

namespace {

// Nothing may escape into the host: an unexpected failure is logged and answered with
// the host's general error.
template <typename Body>
GSErrCode Guarded(const char* entry, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    LogError(std::string("Korvane: ") + entry + " failed (" + e.what() + ")");
  } catch (...) {
    LogError(std::string("Korvane: ") + entry + " failed");
  }
  return HostErr::GeneralError;
}

// The uploads report to the palette's page as page actions: the extraction of kind view
// (0), the model send of kind model (1).
PageActions PalettePageActions(int kind) {
  PageActions page;
  page.exists = [] { return WebAppPalette::Exists(); };
  page.state = [] {
    const PaletteState state = WebAppPalette::Instance().GetState();
    return PageActions::State{state.visible, state.pageReady, state.hasAuthToken};
  };
  page.progress = [kind](int percent, const std::string& label) {
    WebAppPalette::Instance().NotifyExtractionProgress(kind, percent, GS::UniString::FromUtf8(label));
  };
  page.complete = [kind] { WebAppPalette::Instance().NotifyExtractionComplete(kind); };
  page.error = [kind](const std::string& text) {
    WebAppPalette::Instance().NotifyExtractionError(kind, GS::UniString::FromUtf8(text));
  };
  page.pullAuthToken = [] { WebAppPalette::Instance().PullAuthToken(); };
  return page;
}

GSErrCode RunInitialize() {
  Logger& logger = Logger::Instance();
  if (logger.EnsureOpen() && MarkStartedOnce()) {
    logger.Write(LogLevel::Info, StartedBannerText());
  }
  logger.Write(LogLevel::Info, "Korvane: Initialize");

  // settings.cfg is read second, so its values win over the host-stored preferences.
  Settings& settings = Settings::Instance();
  // Either may be missing (a first start, no settings.cfg): the defaults stand then.
  (void)settings.LoadHostPreferences();
  (void)settings.Load();

  if (const GSErrCode err = HostCallInstallMenuHandler(kMainMenuStrings, &HandleMenuCommand); err != HostErr::NoError) {
    return err;
  }
  if (const GSErrCode err = HostCallInstallMenuHandler(kSettingsMenuStrings, &HandleMenuCommand);
      err != HostErr::NoError) {
    return err;
  }
  RefreshSettingsMenuChecks();

  HostLog("startup " + ModuleFilePath() + ": webapp " + TrustedPagePolicy::Instance().Describe());
  HostLog(HostEditionLine(ReadHostEdition()));

  if (MainThreadDispatcher::InstallHandler() != HostErr::NoError) {
    logger.Write(LogLevel::Warn, "Korvane: main-thread dispatcher handler not installed");
  }
  SetShowPanelAction([] {
    WebAppPalette::Toggle();  // makes the palette when there is none yet
    return HostErr::NoError;
  });
  SetExtractViewAction(&RunExtractAndUpload);
  SetPageExtractStarter(&RunExtractAndUpload);
  SetExtractPage(PalettePageActions(0));
  SetSendModelAction(&RunSendModelToKorvane);
  SetExportModelAction(&ExportModelToFile);
  SetSendModelPage(PalettePageActions(1));
  if (const GSErrCode err = WebAppPalette::RegisterWithHost(); err != HostErr::NoError) {
    return err;
  }
  if (const GSErrCode err = WebAppPalette::RegisterNotifications(); err != HostErr::NoError) {
    // The add-on still runs, but no project event (open, close, quit) will reach it.
    logger.Write(LogLevel::Warn, "Korvane: project events not registered (error " + std::to_string(err) + ")");
  }

  try {
    TriggerFilePoller::Start();
  } catch (const std::system_error& e) {
    logger.Write(LogLevel::Warn, std::string("Korvane: trigger-file poller not started (") + e.what() + ")");
  }
  return HostErr::NoError;
}

}  // namespace

std::int32_t CheckEnvironment(AddOnEnvironment* environment) {
  if (environment != nullptr) {
    const GSResModule module = HostCallGetResourceModule();
    RSGetIndString(&environment->name, kAddOnInfoStrings, 1, module);
    RSGetIndString(&environment->description, kAddOnInfoStrings, 2, module);
  }
  return kAddOnTypeNormal;
}

GSErrCode RegisterInterface() {
  return Guarded("RegisterInterface", [] {
    if (const GSErrCode err = HostCallRegisterMenu(kMainMenuStrings, 0, 0, 0); err != HostErr::NoError) {
      return err;
    }
    if (const GSErrCode err = HostCallRegisterMenu(kSettingsMenuStrings, 0, 0, 0); err != HostErr::NoError) {
      return err;
    }
    return MainThreadDispatcher::RegisterCommand();
  });
}

GSErrCode Initialize() { return Guarded("Initialize", [] { return RunInitialize(); }); }

GSErrCode FreeData() {
  Guarded("FreeData", [] {
    TriggerFilePoller::Stop();
    // No job and no delayed post may run on into a module that is gone.
    BackgroundJobs::Instance().StopAll();
    MainThreadDispatcher::CancelDelayed();
    // A host name lookup an exchange gave up on ends here, not in the loader's clean-up.
    Platform::Http::JoinLingeringLookups();
    Logger::Instance().Write(LogLevel::Info, "Korvane: FreeData");
    Logger::Instance().Close();
    return HostErr::NoError;
  });
  return HostErr::NoError;
}
