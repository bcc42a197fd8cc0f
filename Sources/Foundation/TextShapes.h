#pragma once
// Byte classes, ASCII lowering and the uuid shape that the wire checks, the GUID reader, the URL checks
// and the developer host log share. ASCII only: any other byte belongs to no class.

#include <string>
#include <string_view>

namespace Korvane {

bool IsDecimalDigit(char c);   // 0-9
bool IsHexDigit(char c);       // 0-9, A-F, a-f
bool IsLowerHexDigit(char c);  // 0-9, a-f
bool IsUpperHexChar(char c);   // 0-9, A-F
bool IsAsciiLetter(char c);
bool IsAsciiAlnum(char c);
bool IsIdChar(char c);  // letter, digit, '_', '-'

// The text with A-Z lowered; every other byte is kept.
std::string LowerAscii(std::string_view text);

// True when every byte passes the test (so also for an empty text).
bool AllOf(std::string_view text, bool (*test)(char));

// 36 characters, '-' at 8, 13, 18 and 23, every other character accepted by the test.
bool HasUuidShape(std::string_view text, bool (*test)(char));

}  // namespace Korvane
