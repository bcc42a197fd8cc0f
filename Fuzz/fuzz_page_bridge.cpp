// The page's texts through the bridge entry: a palette of the simulated host with its
// trusted page loaded, and the page object's functions called with arbitrary texts, mostly
// postCadMessage (protocol 1 answered by the palette, protocol 2.1 routed to the write host),
// also onAuthToken, log, getAuthToken and requestExtract. Every text the add-on pushes back
// to the page must be one JSON object; the quoting for page scripts must read back as the
// text it quoted.
//
// The first input byte picks the function. In the rest, placeholders stand for what a page
// learns from its palette, so the fuzzer reaches past the identity checks: @bridge@,
// @session@, @document@, @revision@, the current time as protocol 1 (@now1@, @later1@) and
// protocol 2.1 (@now2@, @later2@) write it, and a fresh nonce (@nonce@).

#include "Engine/WriteHost.h"
#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "Foundation/RandomHex.h"
#include "Foundation/WireTime.h"
#include "Fuzz/FuzzSupport.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Palette/PageScriptReader.h"
#include "HostSim/Palette/SimDG.h"
#include "HostSim/Palette/SimView.h"
#include "Palette/PageExtractRequest.h"
#include "Palette/PageText.h"
#include "Palette/WebAppPalette.h"
#include "Platform/Host/HostTable.h"
#include "Platform/Host/ShellCalls.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace Korvane;
using KorvaneFuzz::Check;

// One simulated host with the palette open on its trusted page, for the whole run. No log
// or settings file is written: neither folder variable is set.
struct Bridge {
  std::unique_ptr<HostSim::SimHost> host;

  Bridge() {
    ::unsetenv("APPDATA");
    ::unsetenv("LOCALAPPDATA");
    HostSim::ResetViewState();
    host = std::make_unique<HostSim::SimHost>();
    HostSim::SimResources resources;
    resources.stringLists[kPaletteMenuId] = {"KOR\\VANE", "Tools", "Show KOR\\VANE Panel", "Extract View"};
    host->Shell().SetResources(resources);
    Platform::SetCurrentHostTable(host->Table());
    HostCallRegisterMenu(kPaletteMenuId, 0, 0, 0);
    SetPageExtractStarter([](const ExtractOptions&) { return 0; });
    WebAppPalette::Create();
    Page().FinishLoading();
    Check(WebAppPalette::Instance().pageReady && WebAppPalette::Instance().pageTrusted);
  }

  // Everything the palette made goes before the host's own statics do.
  ~Bridge() {
    WebAppPalette::Destroy();
    HostSim::ForgetBrowsers();
    Platform::SetCurrentHostTable(nullptr);
    host.reset();
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  static HostSim::SimBrowser& Page() {
    HostSim::SimBrowser* page = HostSim::CurrentSimBrowser();
    Check(page != nullptr);
    return *page;
  }
};

Bridge& TheBridge() {
  static Bridge bridge;
  return bridge;
}

std::string V1Time(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void Replace(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string Filled(std::string text) {
  const WebAppPalette& palette = WebAppPalette::Instance();
  CadV2::AcHost::WriteHost* engine = CadV2::AcHost::WriteHost::Instance();
  const std::int64_t now = NowSeconds();
  Replace(text, "@bridge@", palette.bridgeInstanceId);
  Replace(text, "@session@", palette.v2SessionId);
  Replace(text, "@document@", engine != nullptr ? engine->CurrentDocumentId() : palette.pageDocumentId);
  Replace(text, "@revision@", engine != nullptr ? engine->DocumentRevision() : std::string());
  Replace(text, "@now1@", V1Time(now));
  Replace(text, "@later1@", V1Time(now + 20));
  Replace(text, "@now2@", FormatRfc3339(NowTicks()));
  Replace(text, "@later2@", FormatRfc3339(NowTicks() + 10 * kTicksPerSecond));
  Replace(text, "@nonce@", RandomHex(32));
  return text;
}

// What the page got: every protocol message a JSON object with a type.
void CheckPushes(HostSim::SimBrowser& page) {
  for (const std::string& script : page.scripts) {
    const HostSim::PageScriptEffect effect = HostSim::ReadPageScript(script);
    if (effect.kind != HostSim::PageScriptEffect::Kind::DomEvent || effect.eventName != "korvane-cad-message") continue;
    const JsonParseResult parsed = ParseJson(effect.json, 64, false);
    Check(parsed.ok && parsed.value.IsObject());
    const JsonValue* type = parsed.value.Find("type");
    Check(type != nullptr && type->IsString() && !type->Text().empty());
  }
  page.scripts.clear();
}

// The script quoting reads back, as JSON, as the text it quoted.
void CheckQuoting(const std::string& text) {
  const GS::UniString unicode = GS::UniString::FromUtf8(text);
  const JsonParseResult parsed = ParseJson(PageJsonEscape(unicode).ToUtf8(), 1, false);
  Check(parsed.ok && parsed.value.IsString() && parsed.value.Text() == unicode.ToUtf8());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bridge& bridge = TheBridge();
  HostSim::SimBrowser& page = Bridge::Page();
  const std::string text = Filled(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  static const char* const kFunctions[] = {"postCadMessage", "postCadMessage", "postCadMessage", "postCadMessage",
                                           "onAuthToken",    "log",            "getAuthToken",   "requestExtract"};
  const JS::Ref<JS::Base> answer = page.CallPageObject(kFunctions[data[0] % 8], text);
  Check(answer != nullptr && answer->GetKind() == JS::Base::Kind::Value);
  bridge.host->Loop().RunUntilIdle();
  CheckPushes(page);
  bridge.host->Log().Clear();

  CheckQuoting(text);
  return 0;
}
