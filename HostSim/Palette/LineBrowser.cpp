/*
 * Turns browser calls from the add-on's side into JSON event lines, and parsed page lines back
 * into browser events and page-object calls. A load the add-on asks for and a navigation by the
 * page both go through Navigate, where the events object may refuse the address; currentUrl_
 * changes only when it agrees. That address gates other work: scripts and "loaded" are refused
 * while it is empty. Calls from the page need a page object registered beforehand, and their
 * results go out as "answer" lines.
 */
#include "HostSim/Palette/LineBrowser.h"

#include "Foundation/JsonWrite.h"

#include "HostSim/Palette/PageScriptReader.h"
#include "Platform/JS/JSValue.h"

#include <cmath>
#include <cstdio>

namespace HostSim {
namespace {

// Seventeen significant digits let a finite double read back as the same value; 0.1 goes out as
// 0.10000000000000001.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A page value from a line: strings, numbers, booleans and null are values; an object or
// array stands for a page object (which the add-on cannot read as a value).
JS::Ref<JS::Base> PageArgument(const LineValue* arg) {
  // A call line without "arg" ends up here and passes a default-made value, built differently from
  // the explicit null below.
  if (arg == nullptr) return std::make_shared<JS::Value>();
  switch (arg->kind) {
    case LineValue::Kind::Null: return std::make_shared<JS::Value>(nullptr);
    case LineValue::Kind::Bool: return std::make_shared<JS::Value>(arg->boolean);
    case LineValue::Kind::Number: return std::make_shared<JS::Value>(arg->number);
    case LineValue::Kind::String: return std::make_shared<JS::Value>(GS::UniString(arg->text));
    case LineValue::Kind::Array:
    case LineValue::Kind::Object: return std::make_shared<JS::Object>();
  }
  return nullptr;
}

std::string AnswerText(const JS::Ref<JS::Base>& answer) {
  // The kind check must come before the cast below, which does no checking of its own. A missing
  // answer or a page object becomes null.
  if (!answer || answer->GetKind() != JS::Base::Kind::Value) return "null";
  const auto value = std::static_pointer_cast<JS::Value>(answer);
  switch (value->GetType()) {
    case JS::Value::BOOL: return value->GetBool() ? "true" : "false";
    case JS::Value::STRING: return Korvane::JsonQuote(value->GetString().ToUtf8());
    case JS::Value::INTEGER: return std::to_string(value->GetInteger());
    // JSON has no infinity or NaN, so such a result goes out as null.
    case JS::Value::DOUBLE: return std::isfinite(value->GetDouble()) ? Number(value->GetDouble()) : "null";
    default: return "null";
  }
}

}  // namespace

void LineBrowser::LoadURL(const std::string& url) {
  emit_("{\"event\":\"loadRequested\",\"url\":" + Korvane::JsonQuote(url) + "}");
  Navigate(url);
}

void LineBrowser::Navigate(const std::string& url) {
  const bool allowed = events_.OnURLWillChange(url);
  emit_("{\"event\":\"navigation\",\"url\":" + Korvane::JsonQuote(url) + ",\"allowed\":" + (allowed ? "true" : "false") + "}");
  // After a refusal the former address stays current, so scripts still run against the page that
  // was there before.
  if (!allowed) return;
  // Set before the loading callback, so that a script run from inside the callback already passes
  // the empty-address check in ExecuteJS.
  currentUrl_ = url;
  emit_("{\"event\":\"loadingState\",\"loading\":true}");
  events_.OnLoadingStateChange(true);
}

bool LineBrowser::ExecuteJS(const std::string& script) {
  if (currentUrl_.empty()) return false;
  const PageScriptEffect effect = ReadPageScript(script);
  switch (effect.kind) {
    case PageScriptEffect::Kind::DomEvent:
      // The detail is JSON text already and goes in unquoted; quoting it would hand the page a
      // string instead of an object.
      emit_("{\"event\":\"dispatch\",\"name\":" + Korvane::JsonQuote(effect.eventName) + ",\"detail\":" + effect.json + "}");
      break;
    case PageScriptEffect::Kind::PostMessage:
      emit_("{\"event\":\"postMessage\",\"data\":" + effect.json + "}");
      break;
    case PageScriptEffect::Kind::Script:
      emit_("{\"event\":\"script\",\"script\":" + Korvane::JsonQuote(script) + "}");
      break;
  }
  return true;
}

bool LineBrowser::RegisterAsynchJSObject(const JS::Ref<JS::Object>& object) {
  // A later registration replaces the earlier object, and "call" lines then look up their
  // functions in the new one.
  pageObject_ = object;
  std::string functions;
  for (const auto& [name, value] : object->Items()) {
    if (!functions.empty()) functions += ",";
    functions += Korvane::JsonQuote(name);
  }
  emit_("{\"event\":\"registered\",\"object\":" + Korvane::JsonQuote(object->GetName()) + ",\"functions\":[" + functions +
        "]}");
  return true;
}

void LineBrowser::SetZoomLevel(double level) { emit_("{\"event\":\"zoom\",\"level\":" + Number(level) + "}"); }

void LineBrowser::DisableZooming() { emit_("{\"event\":\"zoomingDisabled\"}"); }

void LineBrowser::NewTabDeclined(const std::string& url) {
  emit_("{\"event\":\"newTabDeclined\",\"url\":" + Korvane::JsonQuote(url) + "}");
}

bool LineBrowser::Apply(const LineValue& line, std::string& error) {
  const std::string op = line.StringOr("op", "");
  if (op == "loaded") {
    // The address stays set after a load ends, so this stops "loaded" only before the first
    // accepted navigation.
    if (currentUrl_.empty()) {
      error = "no page is loading";
      return false;
    }
    emit_("{\"event\":\"loadingState\",\"loading\":false}");
    events_.OnLoadingStateChange(false);
    return true;
  }
  if (op == "navigate" || op == "newTab") {
    const LineValue* url = line.Find("url");
    if (url == nullptr || url->kind != LineValue::Kind::String) {
      error = op + " needs a \"url\" text";
      return false;
    }
    if (op == "navigate") {
      Navigate(url->text);
    } else {
      events_.OnNewTabRequested(url->text);
    }
    return true;
  }
  if (op == "call") {
    const std::string function = line.StringOr("function", "");
    // Having no registered object and having no such function both give a null target, and so the
    // same error.
    const JS::Ref<JS::Function> target = pageObject_ ? pageObject_->FindFunction(function) : nullptr;
    if (!target) {
      error = "the page has no window.korvane." + (function.empty() ? std::string("<function>") : function);
      return false;
    }
    const LineValue* id = line.Find("id");
    // The call finishes before its "answer" line is written, so lines emitted while the function
    // runs come out ahead of it.
    const std::string answer = AnswerText(target->Call(PageArgument(line.Find("arg"))));
    // The id is echoed from its raw text, so 7 returns as 7 and "7" as "7", and the page can match
    // it unchanged.
    emit_("{\"event\":\"answer\",\"function\":" + Korvane::JsonQuote(function) +
          (id != nullptr ? ",\"id\":" + id->raw : std::string()) + ",\"result\":" + answer + "}");
    return true;
  }
  error = op.empty() ? "a line needs an \"op\"" : "unknown op \"" + op + "\"";
  return false;
}

}  // namespace HostSim
