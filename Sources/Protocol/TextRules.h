#pragma once
// The text shapes of protocol 2.1: request and command ids, nonces, revisions, safe ids,
// command and category names. Lengths are bytes; any byte outside the named class fails.

#include <string_view>

namespace Korvane::CadV2 {

bool IsHexDigit(char c);       // 0-9, A-F, a-f
bool IsLowerHexDigit(char c);  // 0-9, a-f
bool IsUpperHexChar(char c);   // 0-9, A-F
bool IsAsciiLetter(char c);
bool IsAsciiAlnum(char c);
bool IsIdChar(char c);    // letter, digit, '_', '-'
bool IsNameChar(char c);  // letter, digit, '_', '.'
bool IsGuidChar(char c);  // letter, digit, '-', '.', ':', '_', '{', '}'

// 36 characters, '-' at 8, 13, 18 and 23, every other character accepted by the test.
bool HasUuidShape(std::string_view text, bool (*test)(char));

bool IsCanonicalRequestId(std::string_view text);  // uuid of either case, version 1-5, variant 8, 9, a, b
bool IsUuidText(std::string_view text);            // uuid shape of hex digits
bool IsCommandId(std::string_view text);           // "cmd_" + lower-case uuid shape (40 characters)
bool IsNonce(std::string_view text);               // 64 lower-case hex digits
bool IsRevision(std::string_view text);            // 'r', 8 lower-case hex, '-', decimal digits; 11-25 characters
bool IsSafeId(std::string_view text);              // 1-64 IsIdChar
bool IsCommandName(std::string_view text);         // 1-80: a letter, then IsNameChar
bool IsCategoryName(std::string_view text);        // 2-64: a letter, then letters and digits
bool IsScopeIdText(std::string_view text);         // 1-160 IsGuidChar

}  // namespace Korvane::CadV2
