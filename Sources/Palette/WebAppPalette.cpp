#include "Palette/WebAppPalette.h"

#include "Engine/DocumentEvents.h"
#include "Foundation/GuidText.h"
#include "Foundation/RandomHex.h"
#include "Palette/InputHook.h"
#include "Shell/Logger.h"

#include "Platform/GS/Exceptions.h"

#include <exception>
#include <string>

namespace Korvane {
namespace {

// The only reference to the palette; releasing it deletes the palette.
std::unique_ptr<WebAppPalette>& Holder() {
  static std::unique_ptr<WebAppPalette> holder;
  return holder;
}

// The host hid the palette while it was shown (palette message 2), so message 3 shows it again.
bool g_hiddenByHost = false;

// Observer lines stop after this many per override and process: the user can wheel and
// click without end.
constexpr int kObserverLogLimit = 8;
enum ObserverLog { kPanelWheel, kMouseDown, kMouseUp, kDoubleClick, kWheelEntered, kWheelTracked, kObserverLogs };
int g_observerLogCounts[kObserverLogs] = {};

void LogObserver(ObserverLog which, const std::string& text) {
  if (g_observerLogCounts[which] >= kObserverLogLimit) return;
  ++g_observerLogCounts[which];
  LogInfoText(GS::UniString(text));
}

// The host calls these handlers; nothing may escape into it, so a failure is logged.
template <typename Body>
void GuardedHostCall(const std::string& what, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    LogError("WebAppPalette: " + what + " failed (" + e.what() + ")");
  } catch (...) {
    LogError("WebAppPalette: " + what + " failed");
  }
}

}  // namespace

const GS::Guid& PaletteGuid() {
  static const GS::Guid guid = [] {
    GS::Guid g;
    g.ConvertFromString("{B8E5B0B0-1C2D-4E5F-9A7B-0C1D2E3F4A5B}");
    return g;
  }();
  return guid;
}

void LogInfoText(const GS::UniString& text) { Logger::Instance().Write(LogLevel::Info, text.ToUtf8()); }
void LogWarnText(const GS::UniString& text) { Logger::Instance().Write(LogLevel::Warn, text.ToUtf8()); }

std::string NewGuidText() { return GuidToText(GS::Guid::Generate()); }

std::string NewBridgeSessionId() { return "ac-" + RandomHex(16); }

WebAppPalette::WebAppPalette()
    : DG::Palette(HostCallGetResourceModule(), kPaletteDialogId, HostCallGetResourceModule(), PaletteGuid()),
      browser(std::make_unique<BridgeBrowser>(*this, 1)),
      bridgeInstanceId(NewGuidText()),
      pageDocumentId(NewGuidText()),
      readyEventId(NewGuidText()) {
  // The same registration start-up makes; its code does not matter here.
  HostCallRegisterProjectEventHandler(kPaletteEventMask, &WebAppPalette::NotificationHandler);
  DG::Panel::Attach(static_cast<DG::PanelObserver&>(*this));
  browser->Attach(static_cast<DG::ItemObserver&>(*this));
  BeginEventProcessing();
  InitBrowserControl();
}

WebAppPalette::~WebAppPalette() {
  InputHook::Remove();  // no hook outlives the palette
  EndEventProcessing();
  browser->Detach(static_cast<DG::ItemObserver&>(*this));
  DG::Panel::Detach(static_cast<DG::PanelObserver&>(*this));
  // The project-event registration and the write host's transport stay; both find no
  // palette from now on.
}

void WebAppPalette::Create() {
  if (Holder()) return;
  Holder().reset(new WebAppPalette());
  HostCallSetAddOnFlag(true);
}

bool WebAppPalette::Exists() { return Holder() != nullptr; }

WebAppPalette& WebAppPalette::Instance() {
  if (!Holder()) throw GS::NullPointerException();
  return *Holder();
}

void WebAppPalette::Destroy() { Holder().reset(); }

void WebAppPalette::Toggle() {
  g_hiddenByHost = false;
  if (Exists() && Instance().IsVisible()) {
    (void)Instance().HidePalette();  // the code is the menu check mark's; the palette is hidden
    return;
  }
  if (!Exists()) Create();
  Instance().ShowPalette();
}

PaletteState WebAppPalette::GetState() const {
  PaletteState state;
  state.visible = IsVisible();
  state.pageReady = pageReady;
  state.hasAuthToken = !authToken.IsEmpty();
  return state;
}

void WebAppPalette::ShowPalette() {
  Show(static_cast<short>(0x8000));
  (void)UpdateMenuCheck();  // only the check mark; the palette shows either way
}

GSErrCode WebAppPalette::HidePalette() {
  Hide();
  return UpdateMenuCheck();
}

GSErrCode WebAppPalette::UpdateMenuCheck() {
  const MenuItemRef item{kPaletteMenuId, 1};
  GSFlags flags = 0;
  if (const GSErrCode err = HostCallGetMenuItemFlags(item, flags); err != HostErr::NoError) return err;
  flags = IsVisible() ? (flags | kMenuItemChecked) : (flags & ~kMenuItemChecked);
  return HostCallSetMenuItemFlags(item, flags);
}

std::int32_t WebAppPalette::PaletteReference() {
  // The host keeps a GUID as Data1 (32 bits), Data2 and Data3 (16 bits each) and eight
  // bytes; in memory that is four little-endian 32-bit words.
  const GS::Guid::Bytes& b = PaletteGuid().GetBytes();
  auto byte = [&b](std::size_t i) { return std::uint32_t{b[i]}; };
  const std::uint32_t data1 = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  const std::uint32_t data2and3 = (byte(4) << 8 | byte(5)) | (byte(6) << 8 | byte(7)) << 16;
  const std::uint32_t data4low = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
  const std::uint32_t data4high = byte(12) | byte(13) << 8 | byte(14) << 16 | byte(15) << 24;
  return static_cast<std::int32_t>(data1 + data2and3 + data4low + data4high);
}

GSErrCode WebAppPalette::RegisterWithHost() {
  return HostCallRegisterPalette(PaletteReference(), &WebAppPalette::PaletteControlCallback, kPaletteHostFlags,
                                 PaletteGuid());
}

GSErrCode WebAppPalette::RegisterNotifications() {
  return HostCallRegisterProjectEventHandler(kPaletteEventMask, &WebAppPalette::NotificationHandler);
}

GSErrCode WebAppPalette::NotificationHandler(std::int32_t event, std::int32_t /*param*/) {
  GuardedHostCall("project event " + std::to_string(event), [event] {
    CadV2::DocumentEvents::OnHostEvent(event);
    if (event == HostProjectEvent::Quit) Destroy();
  });
  return HostErr::NoError;
}

GSErrCode WebAppPalette::PaletteControlCallback(std::int32_t /*reference*/, std::int32_t message, std::intptr_t param) {
  GuardedHostCall("palette message " + std::to_string(message),
                  [message, param] { HandlePaletteMessage(message, param); });
  return HostErr::NoError;
}

void WebAppPalette::HandlePaletteMessage(std::int32_t message, std::intptr_t param) {
  switch (message) {
    case 1:  // close
      g_hiddenByHost = false;
      if (Exists()) (void)Instance().HidePalette();  // as in Toggle
      break;
    case 2:  // hide for a while
      if (Exists() && Instance().IsVisible()) {
        g_hiddenByHost = true;
        (void)Instance().HidePalette();  // as in Toggle
      }
      break;
    case 3:  // end of that hiding
      if (g_hiddenByHost && Exists() && !Instance().IsVisible()) Instance().ShowPalette();
      g_hiddenByHost = false;
      break;
    case 4:
      if (Exists()) Instance().DisableItems();
      break;
    case 5:
      if (Exists()) Instance().EnableItems();
      break;
    case 6:  // open
      g_hiddenByHost = false;
      if (!Exists()) Create();
      Instance().ShowPalette();
      break;
    case 7:  // is it visible; the host hands a pointer to its answer
      if (bool* visible = reinterpret_cast<bool*>(param); visible != nullptr) {
        *visible = Exists() && Instance().IsVisible();
      }
      break;
    default:
      break;
  }
}

void WebAppPalette::PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted) {
  g_hiddenByHost = false;
  (void)HidePalette();  // as in Toggle
  if (accepted != nullptr) *accepted = true;  // the close is accepted as a hide
}

void WebAppPalette::PanelResized(const DG::PanelResizeEvent& event) {
  BeginMoveResizeItems();
  browser->Resize(event.GetHorizontalChange(), event.GetVerticalChange());
  EndMoveResizeItems();
}

void WebAppPalette::PanelWheelTracked(const DG::PanelWheelTrackEvent& event, bool*) {
  LogObserver(kPanelWheel, "Hook PanelWheelTracked vy=" + std::to_string(event.GetYTrackValue()) +
                               " cmd=" + (event.IsCommandPressed() ? "1" : "0") +
                               " overBrowser=" + (event.GetItem() == browser.get() ? "1" : "0") + " (log-only)");
}

void WebAppPalette::ItemMouseDown(const DG::ItemMouseDownEvent&, bool*) {
  LogObserver(kMouseDown, "Hook ItemMouseDown fired");
}

void WebAppPalette::ItemMouseUp(const DG::ItemMouseUpEvent&, bool*) { LogObserver(kMouseUp, "Hook ItemMouseUp fired"); }

void WebAppPalette::ItemDoubleClicked(const DG::ItemDoubleClickEvent&, bool*) {
  LogObserver(kDoubleClick, "Hook ItemDoubleClicked fired (log-only)");
}

void WebAppPalette::ItemWheelTrackEntered(const DG::ItemWheelEvent&, bool*) {
  LogObserver(kWheelEntered, "Hook ItemWheelTrackEntered fired (log-only)");
}

void WebAppPalette::ItemWheelTracked(const DG::ItemWheelTrackEvent& event, bool*) {
  LogObserver(kWheelTracked, "Hook ItemWheelTracked vy=" + std::to_string(event.GetYTrackValue()) +
                                 " cmd=" + (event.IsCommandPressed() ? "1" : "0") + " (log-only)");
}

void WebAppPalette::ItemWheelTrackExited(const DG::ItemWheelEvent&, bool*) {}

}  // namespace Korvane
