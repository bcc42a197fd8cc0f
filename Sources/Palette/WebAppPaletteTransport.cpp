// The page end of protocol 2.1: the four callbacks the write host reaches the page through,
// and the palette's identities in that protocol.

#include "Engine/WriteHost.h"
#include "Foundation/JsonWrite.h"
#include "Palette/WebAppPalette.h"
#include "Shell/HostLog.h"

namespace Korvane {
namespace {

// Protocol 2.1 texts to the page; a longer one never reaches it by this road.
constexpr std::size_t kMaxV2MessageBytes = 65536;

}  // namespace

CadV2::AcHost::Transport WebAppPalette::MakeV2Transport() {
  // The callbacks capture nothing: each asks for the palette when it is called, so the one
  // transport the engine keeps serves whichever palette exists then.
  CadV2::AcHost::Transport transport;
  transport.currentHost = []() -> std::optional<CadV2::Host> {
    if (!Exists()) return std::nullopt;
    return Instance().CurrentV2Host();
  };
  transport.sendToPage = [](const std::string& json, const CadV2::Host& to) {
    if (!Exists()) return false;
    WebAppPalette& palette = Instance();
    if (to.bridgeInstanceId != palette.bridgeInstanceId) return false;
    return palette.SendV2Message(json, to.sessionId);
  };
  transport.pageDocumentId = []() -> std::string { return Exists() ? Instance().pageDocumentId : std::string(); };
  transport.announceReady = []() {
    if (Exists()) Instance().SendBridgeReady(Instance().readyEventId);
  };
  return transport;
}

void WebAppPalette::InstallV2Host() { CadV2::AcHost::WriteHost::Install(MakeV2Transport()); }

std::optional<CadV2::Host> WebAppPalette::CurrentV2Host() const {
  if (!pageReady || !pageTrusted || v2SessionId.empty()) return std::nullopt;
  CadV2::Host host;
  host.kind = "archicad";
  host.bridgeInstanceId = bridgeInstanceId;
  host.sessionId = v2SessionId;
  return host;
}

bool WebAppPalette::SendV2Message(const std::string& json, const std::string& sessionId) {
  if (!pageReady || !pageTrusted || v2SessionId.empty()) return false;
  // Answers meant for the page before this one are refused here.
  if (sessionId != v2SessionId) return false;
  if (json.size() > kMaxV2MessageBytes) return false;
  const std::string script = "(function(){window.dispatchEvent(new CustomEvent('korvane-cad-message',{detail:JSON.parse(" +
                             JsonQuote(json) + ")}));})();";
  return browser->ExecuteJS(GS::UniString(script));
}

void WebAppPalette::StartV2Session() {
  if (!v2SessionId.empty()) return;
  v2SessionId = NewBridgeSessionId();
  if (CadV2::AcHost::WriteHost* engine = CadV2::AcHost::WriteHost::Instance(); engine != nullptr) {
    engine->OnNewPage(v2SessionId);
    pageDocumentId = engine->CurrentDocumentId();
  }
  HostLog("palette: protocol 2.1 session " + v2SessionId + " for this trusted page");
}

}  // namespace Korvane
