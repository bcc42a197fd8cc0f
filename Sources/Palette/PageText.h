#pragma once
// Small text operations of the page bridge: quoting for scripts run in the page, reading
// the page's arguments, the current revision and the protocol 1 clock.

#include "Platform/GS/UniString.h"
#include "Platform/JS/JSBase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane {

// The text as a JSON string literal for a script, unit by unit: quote, backslash and the
// control characters escaped, everything else unchanged.
GS::UniString PageJsonEscape(const GS::UniString& text);

// A page argument as text: a string value gives its content; null, another kind of value,
// and an object, array or function (which cannot be read as a value) give the empty text.
GS::UniString JsValueToText(const JS::Ref<JS::Base>& argument);
JS::Ref<JS::Base> JsReturnBool(bool value);
JS::Ref<JS::Base> JsReturnString(const GS::UniString& value);

// A string member at the top level of a JSON object text; empty when the text is no JSON
// object or the member is missing or not a string. Escapes are decoded as JSON has them.
std::string FindJsonStringField(std::string_view jsonText, std::string_view key);

// The open document's revision when the write host has one that looks like a revision.
std::string CurrentRevisionText();
// The current UTC time as "%04d-%02d-%02dT%02d:%02d:%02dZ", and in whole seconds.
std::string UtcIsoSeconds();
std::int64_t NowSeconds();

}  // namespace Korvane
