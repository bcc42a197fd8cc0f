// The page object window.korvane, and what the palette pushes into the page.

#include "Foundation/ParseJson.h"
#include "Palette/CadBridgeRequest.h"
#include "Palette/PageExtractRequest.h"
#include "Palette/PageScripts.h"
#include "Palette/PageText.h"
#include "Palette/WebAppPalette.h"
#include "Protocol/DocumentIdentity.h"
#include "Shell/Logger.h"
#include "Shell/Settings.h"

#include "Palette/PaletteClock.h"

#include <algorithm>
#include <cstddef>

namespace Korvane {
namespace {

// The extraction request is one small flat object.
constexpr int kPageRequestDepth = 8;

}  // namespace

// Runs once from InitBrowserControl and again from HandleLoadingState each time a load ends. The
// object is built only while pageObject is null; later calls hand the same object to the browser
// again, so its functions stay bound to this palette.
void WebAppPalette::RegisterBridgeObject() {
  const bool created = !pageObject;
  if (created) pageObject = BuildKorvaneJSObject();
  // A false result only lengthens the log line; the caller is not told and page loading carries
  // on.
  const bool registered = browser->RegisterAsynchJSObject(pageObject);
  std::string line = created ? "WebAppPalette: window.korvane bridge registered" : "WebAppPalette: window.korvane bridge re-sent";
  if (!registered) line += " (RegisterAsynchJSObject returned false)";
  LogInfoText(GS::UniString(line));
}

// Each function forwards to a palette method through a closure holding a plain this pointer, so
// the object must not be called once the palette is destroyed.
JS::Ref<JS::Object> WebAppPalette::BuildKorvaneJSObject() {
  auto object = std::make_shared<JS::Object>("korvane");
  using Method = JS::Ref<JS::Base> (WebAppPalette::*)(const JS::Ref<JS::Base>&);
  const std::pair<const char*, Method> functions[] = {
      {"getAuthToken", &WebAppPalette::GetAuthTokenForPage},
      {"onAuthToken", &WebAppPalette::OnAuthTokenFromPage},
      {"requestExtract", &WebAppPalette::RequestExtractFromPage},
      {"log", &WebAppPalette::LogFromPage},
      {"postCadMessage", &WebAppPalette::PostCadMessageFromPage},
  };
  for (const auto& function : functions) {
    // Copied into a local so the closure captures the member pointer by value; the functions array
    // is gone when the page makes its calls.
    const Method method = function.second;
    object->AddItem(std::make_shared<JS::Function>(
        function.first, [this, method](JS::Ref<JS::Base> argument) { return (this->*method)(argument); }));
  }
  return object;
}

// The object is registered in every page the browser loads, so the token and the
// extraction are answered only while the page is the trusted application.
JS::Ref<JS::Base> WebAppPalette::GetAuthTokenForPage(const JS::Ref<JS::Base>&) {
  if (!pageTrusted) return JsReturnString(GS::UniString());
  // The answer is whatever authToken holds when ExecuteJS returns. A token that arrives later is
  // seen by the next call.
  if (authToken.IsEmpty()) browser->ExecuteJS(GS::UniString(std::string(TokenPullScript())));
  return JsReturnString(authToken);
}

// Takes either the bare token or a JSON object with token and email, told apart by a leading
// brace. Empty text means sign-out: it clears the token in memory and in the settings, and still
// answers false.
JS::Ref<JS::Base> WebAppPalette::OnAuthTokenFromPage(const JS::Ref<JS::Base>& argument) {
  if (!pageTrusted) return JsReturnBool(false);
  const std::string text = JsValueToText(argument).ToUtf8();
  if (text.empty()) {
    authToken = GS::UniString();
    Settings::Instance().ClearAuthToken();
    return JsReturnBool(false);
  }
  std::string token = text;
  std::string email;
  if (text.front() == '{') {
    token = FindJsonStringField(text, "token");
    email = FindJsonStringField(text, "email");
  }
  // Only the object form can get here with an empty token, since empty text has already returned.
  // The token held so far is kept, not cleared.
  if (token.empty()) return JsReturnBool(false);
  authToken = GS::UniString(token);
  LogInfoText(GS::UniString("WebAppPalette: auth token received (value never logged)"));
  Settings::Instance().SetAuthToken(token);
  // The order matters: Save runs only when there is an email and SetLastLoginEmail returned true.
  // A failed save is just a warning, and the page still gets true.
  if (!email.empty() && Settings::Instance().SetLastLoginEmail(email) && !Settings::Instance().Save()) {
    LogWarn("Settings: settings.cfg could not be written; the change holds until ARCHICAD closes");
  }
  return JsReturnBool(true);
}

JS::Ref<JS::Base> WebAppPalette::RequestExtractFromPage(const JS::Ref<JS::Base>& argument) {
  if (!pageTrusted) return JsReturnBool(false);
  const std::string text = JsValueToText(argument).ToUtf8();
  LogInfoText(GS::UniString("WebAppPalette: requestExtract invoked"));
  (void)Settings::Instance().Load();  // without a readable settings.cfg the values in memory stay
  ExtractOptions options = Settings::Instance().ExtractBlock();
  // The page may switch the mask for this one extraction with a top-level boolean
  // includeMask; the settings keep theirs.
  if (!text.empty()) {
    const JsonParseResult request = ParseJson(text, kPageRequestDepth, false);
    // Text that does not parse, a missing field or a non-boolean such as 1 leaves the mask as the
    // settings have it, and the extraction is still started.
    const JsonValue* includeMask = request.ok ? request.value.Find("includeMask") : nullptr;
    if (includeMask != nullptr && includeMask->IsBool()) options.includeMask = includeMask->AsBool();
  }
  return JsReturnBool(StartPageExtract(options) == 0);
}

JS::Ref<JS::Base> WebAppPalette::LogFromPage(const JS::Ref<JS::Base>& argument) {
  // One line of the page's is at most this long, so the page cannot fill the disk.
  constexpr std::size_t kPageLogLineUnits = 4096;
  const GS::UniString text = JsValueToText(argument);
  if (!text.IsEmpty()) Logger::Instance().WriteCut(LogLevel::Info, "[webapp] " + text.ToUtf8(), kPageLogLineUnits);
  return JsReturnBool(true);
}

JS::Ref<JS::Base> WebAppPalette::PostCadMessageFromPage(const JS::Ref<JS::Base>& argument) {
  const std::int64_t started = PaletteSteadyNowNs();
  const std::string text = JsValueToText(argument).ToUtf8();
  const bool result = HandleCadBridgeRequest(*this, text);
  // Whole milliseconds, rounded down: 99.9 ms counts as 99 and is not logged, 100 ms is.
  const std::int64_t elapsed = (PaletteSteadyNowNs() - started) / 1'000'000;
  if (elapsed >= 100) LogInfoText(GS::UniString("CAD bridge page message handled in " + std::to_string(elapsed) + " ms"));
  return JsReturnBool(result);
}

// The fields text is raw JSON members without braces or a trailing comma, so callers escape their
// own strings. For kind 1 and "progress":40 the data becomes
// {"progress":40,"kind":"model","source":"ArchiCAD"}. While no page is ready the message is
// dropped, not queued.
void WebAppPalette::PostPageMessage(const GS::UniString& action, int kind, const GS::UniString& fields) {
  if (!pageReady) return;
  GS::UniString data("{");
  data += fields;
  // NotifyExtractionComplete passes no fields; a comma then would leave the object literal
  // starting with a comma, and the script would not parse.
  if (!fields.IsEmpty()) data += GS::UniString(",");
  // Any kind other than 1 is reported as a view.
  data += GS::UniString(kind == 1 ? "\"kind\":\"model\"," : "\"kind\":\"view\",");
  data += GS::UniString("\"source\":\"ArchiCAD\"}");
  browser->ExecuteJS(GS::UniString("window.postMessage({\"action\":") + PageJsonEscape(action) +
                     GS::UniString(",\"data\":") + data + GS::UniString("},\"*\");"));
}

void WebAppPalette::NotifyExtractionProgress(int kind, int percent, const GS::UniString& status) {
  // 0 is sent as 1 and 100 as 99, so progress never reads as finished; the end is told by
  // NotifyExtractionComplete or NotifyExtractionError.
  percent = std::clamp(percent, 1, 99);
  PostPageMessage(GS::UniString("extractionProgress"), kind,
                  GS::UniString("\"progress\":" + std::to_string(percent) + ",\"status\":") + PageJsonEscape(status));
}

void WebAppPalette::NotifyExtractionComplete(int kind) {
  PostPageMessage(GS::UniString("extractionComplete"), kind, GS::UniString());
}

void WebAppPalette::NotifyExtractionError(int kind, const GS::UniString& error) {
  PostPageMessage(GS::UniString("extractionError"), kind, GS::UniString("\"error\":") + PageJsonEscape(error));
}

// The message is pasted into the script as an expression, so it must be valid JSON, and the page
// receives detail as an object rather than a string. Unlike SendV2Message, it compares no session
// id and does not report a dropped message.
void WebAppPalette::SendCadMessage(const GS::UniString& message) {
  if (!pageReady || !pageTrusted) return;
  std::string text = message.ToUtf8();
  const std::string revision = CurrentRevisionText();
  // Without a current revision the text goes out as the caller wrote it.
  if (!revision.empty()) text = CadV2::FillRevision(text, revision);
  browser->ExecuteJS(GS::UniString("window.dispatchEvent(new CustomEvent('korvane-cad-message',{detail:" + text +
                                   "}));"));
}

// Hands nothing back: a token the page reports through onAuthToken lands in authToken.
void WebAppPalette::PullAuthToken() { browser->ExecuteJS(GS::UniString(std::string(TokenPullScript()))); }

}  // namespace Korvane
