#pragma once
// Quoted JSON strings for texts assembled by hand. JsonValue::WriteTo writes its strings
// through WriteJsonString, so both forms give the same bytes.

#include <string>
#include <string_view>

namespace Korvane {

// Appends text as a quoted JSON string; bytes of 0x80 and above are copied unchanged.
void WriteJsonString(std::string_view text, std::string& out);
std::string JsonQuote(std::string_view text);

// The same escapes without the quotes, for texts that quote themselves. Control bytes are
// written as \u00xx with lower-case hex digits unless Upper is asked for.
enum class JsonHexDigits { Lower, Upper };
void WriteJsonStringContent(std::string_view text, std::string& out, JsonHexDigits digits = JsonHexDigits::Lower);
// UTF-16 units under the same rules: every unit from 0x20 up, lone surrogates too, is copied.
void WriteJsonStringContent(std::u16string_view text, std::u16string& out);

// A double as "%.17g" prints it in the C locale ("null" for NaN and the infinities).
void WriteJsonDouble(double value, std::string& out);

}  // namespace Korvane
