/*
 * Converts text between the page, its scripts and the host, with no state kept between calls. Page
 * arguments come in through JsValueToText, and results go back wrapped by the two JsReturn
 * functions. The readers answer with empty text on failure, so a caller cannot tell a missing
 * value from an empty one.
 */
#include "Palette/PageText.h"

#include "Engine/WriteHost.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"
#include "Platform/JS/JSValue.h"
#include "Protocol/TextRules.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Korvane {

GS::UniString PageJsonEscape(const GS::UniString& text) {
  std::u16string out;
  // Two units more than the text, for the quotes; escapes can still make the string grow.
  out.reserve(text.GetLength() + 2);
  out.push_back(u'"');
  WriteJsonStringContent(text.ToUtf16(), out);
  out.push_back(u'"');
  return GS::UniString(std::move(out));
}

GS::UniString JsValueToText(const JS::Ref<JS::Base>& argument) {
  // Null is tested first because GetKind is called through the reference, and the kind before the
  // cast to a value.
  if (!argument || argument->GetKind() != JS::Base::Kind::Value) return {};
  const JS::Ref<JS::Value> value = JS::CastToValue(argument);
  return value->GetType() == JS::Value::STRING ? value->GetString() : GS::UniString();
}

JS::Ref<JS::Base> JsReturnBool(bool value) { return std::make_shared<JS::Value>(value); }

JS::Ref<JS::Base> JsReturnString(const GS::UniString& value) { return std::make_shared<JS::Value>(value); }

std::string FindJsonStringField(std::string_view jsonText, std::string_view key) {
  const JsonParseResult parsed = ParseJson(jsonText, 32, false);
  if (!parsed.ok || !parsed.value.IsObject()) return {};
  const JsonValue* member = parsed.value.Find(key);
  // Copied into a string of its own, because the parse result ends with this function.
  return member != nullptr && member->IsString() ? std::string(member->Text()) : std::string();
}

std::string CurrentRevisionText() {
  CadV2::AcHost::WriteHost* engine = CadV2::AcHost::WriteHost::Instance();
  if (engine == nullptr) return {};
  std::string revision = engine->DocumentRevision();
  return CadV2::IsRevision(revision) ? revision : std::string();
}

std::string UtcIsoSeconds() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace Korvane
