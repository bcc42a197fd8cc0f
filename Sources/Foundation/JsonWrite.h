#pragma once
// Quoted JSON strings for texts assembled by hand. JsonValue::WriteTo writes its strings
// through WriteJsonString, so both forms give the same bytes.

#include <string>
#include <string_view>

namespace Korvane {

// Appends text as a quoted JSON string; bytes of 0x80 and above are copied unchanged.
void WriteJsonString(std::string_view text, std::string& out);
std::string JsonQuote(std::string_view text);

// A double as "%.17g" prints it in the C locale ("null" for NaN and the infinities).
void WriteJsonDouble(double value, std::string& out);

}  // namespace Korvane
