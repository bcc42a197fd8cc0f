#pragma once
// The dockable palette that shows the web application: at most one per process, made the
// first time it is asked for, hidden (not destroyed) when its window closes, destroyed
// when the host quits. It owns everything about the page: whether it has loaded and is
// trusted, the ids of both bridge protocols, the page's copy of the sign-in token.
//
// Lives on the host's main thread. Other threads reach it only through closures posted to
// MainThreadDispatcher that ask Exists() first.

#include "Platform/DG/DGBrowser.h"
#include "Platform/DG/DGPanel.h"
#include "Platform/GS/Guid.h"
#include "Platform/GS/UniString.h"
#include "Platform/Host/ShellCalls.h"
#include "Platform/JS/JSObject.h"
#include "Engine/Transport.h"
#include "Palette/ExternalLinks.h"
#include "Protocol/Message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// What the view extraction and the model send read to decide where an outcome is shown.
struct PaletteState {
  bool visible = false;
  bool pageReady = false;
  bool hasAuthToken = false;
};

// The palette's fixed GUID, passed to the palette and to the host's registration.
const GS::Guid& PaletteGuid();

inline constexpr short kPaletteDialogId = 32500;
inline constexpr GSResID kPaletteMenuId = 32500;  // "Show KOR\VANE Panel" is item 1
inline constexpr GSFlags kPaletteHostFlags = 0x3F7;
inline constexpr GSFlags kPaletteEventMask = 0x77;  // new, new-and-reset, open, save, close, quit

class WebAppPalette final : public DG::Palette, public DG::PanelObserver, public DG::ItemObserver {
 public:
  // The palette's one item: the browser, with the palette's three filters.
  class BridgeBrowser final : public DG::Browser {
   public:
    BridgeBrowser(DG::Panel& panel, short id) : DG::Browser(panel, id) {}

    std::function<void(bool isLoading)> loadStateCallback;
    std::function<bool(const GS::UniString& url)> urlFilter;     // false vetoes the load
    std::function<bool(const GS::UniString& url)> newTabFilter;  // true: the request was handled

   protected:
    bool URLWillChange(const DG::BrowserURLChangeEvent& event) override;
    void NewTabRequested(const DG::BrowserNewTabEvent& event) override;
    void OnLoadingStateChange(const DG::BrowserLoadingStateChangeEvent& event) override;
  };

  ~WebAppPalette() override;

  // The process-wide palette.
  static void Create();
  static bool Exists();
  // Throws GS::NullPointerException ("Null pointer.") without a palette; callers ask Exists() first.
  static WebAppPalette& Instance();
  static void Destroy();
  static void Toggle();

  // Start-up registrations and the two callbacks the host calls.
  [[nodiscard]] static GSErrCode RegisterWithHost();
  [[nodiscard]] static GSErrCode RegisterNotifications();
  static GSErrCode NotificationHandler(std::int32_t event, std::int32_t param);
  static GSErrCode PaletteControlCallback(std::int32_t reference, std::int32_t message, std::intptr_t param);
  // The wrap-around sum of the four 32-bit words of the palette GUID.
  static std::int32_t PaletteReference();

  PaletteState GetState() const;
  void ShowPalette();
  [[nodiscard]] GSErrCode HidePalette();
  [[nodiscard]] GSErrCode UpdateMenuCheck();

  // Page loading.
  void InitBrowserControl();
  void HandleLoadingState(bool isLoading);
  void InstallCadClient();
  std::string AllowedOriginsArray() const;
  // A ctrl+wheel the input hooks took over the browser, replayed in the page.
  void PostSyntheticCtrlWheel(short delta);

  // The page object and the page events.
  void RegisterBridgeObject();
  JS::Ref<JS::Object> BuildKorvaneJSObject();
  JS::Ref<JS::Base> GetAuthTokenForPage(const JS::Ref<JS::Base>& argument);
  JS::Ref<JS::Base> OnAuthTokenFromPage(const JS::Ref<JS::Base>& argument);
  JS::Ref<JS::Base> RequestExtractFromPage(const JS::Ref<JS::Base>& argument);
  JS::Ref<JS::Base> LogFromPage(const JS::Ref<JS::Base>& argument);
  JS::Ref<JS::Base> PostCadMessageFromPage(const JS::Ref<JS::Base>& argument);
  void PostPageMessage(const GS::UniString& action, int kind, const GS::UniString& fields);
  void NotifyExtractionProgress(int kind, int percent, const GS::UniString& status);
  void NotifyExtractionComplete(int kind);
  void NotifyExtractionError(int kind, const GS::UniString& error);
  void SendCadMessage(const GS::UniString& message);
  void PullAuthToken();

  // Protocol 2.1 transport: the four callbacks the write host reaches the page through.
  static CadV2::AcHost::Transport MakeV2Transport();
  static void InstallV2Host();
  void StartV2Session();
  [[nodiscard]] std::optional<CadV2::Host> CurrentV2Host() const;
  [[nodiscard]] bool SendV2Message(const std::string& json, const std::string& sessionId);

  // Protocol 1 announcement.
  void SendBridgeReady(const std::string& id);

  // Navigation policy.
  bool CheckNavigation(const GS::UniString& url);
  bool CheckNewTab(const GS::UniString& url);
  void OpenInSystemBrowser(const GS::UniString& url);

  BridgeBrowser& BrowserItem() { return *browser; }

  // Page state, main thread only, in construction order.
  JS::Ref<JS::Object> pageObject;
  std::unique_ptr<BridgeBrowser> browser;
  bool pageReady = false;
  bool pageTrusted = false;
  std::string bridgeInstanceId;
  std::string pageDocumentId;
  std::string readyEventId;
  std::int64_t clientReadyAt = 0;  // steady-clock nanoseconds
  std::string clientReadyId;
  std::int64_t lastSyntheticWheelAt = 0;
  RepeatOpenGuard externalOpenGuard;
  GS::UniString authToken;
  std::string v2SessionId;

 private:
  WebAppPalette();
  // The host's palette messages 1 to 7 (PaletteControlCallback, which catches what throws).
  static void HandlePaletteMessage(std::int32_t message, std::intptr_t param);

  void PanelCloseRequested(const DG::PanelCloseRequestEvent& event, bool* accepted) override;
  void PanelResized(const DG::PanelResizeEvent& event) override;
  void PanelWheelTracked(const DG::PanelWheelTrackEvent& event, bool* processed) override;
  void ItemMouseDown(const DG::ItemMouseDownEvent& event, bool* processed) override;
  void ItemMouseUp(const DG::ItemMouseUpEvent& event, bool* processed) override;
  void ItemDoubleClicked(const DG::ItemDoubleClickEvent& event, bool* processed) override;
  void ItemWheelTrackEntered(const DG::ItemWheelEvent& event, bool* processed) override;
  void ItemWheelTracked(const DG::ItemWheelTrackEvent& event, bool* processed) override;
  void ItemWheelTrackExited(const DG::ItemWheelEvent& event, bool* processed) override;
};

// korvane.log at INFO and WARN for host texts.
void LogInfoText(const GS::UniString& text);
void LogWarnText(const GS::UniString& text);
// A fresh GUID as 36 characters without braces.
std::string NewGuidText();
// "ac-" and 32 lower-case hex digits.
std::string NewBridgeSessionId();

}  // namespace Korvane
