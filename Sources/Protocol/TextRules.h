#pragma once
// The text shapes of protocol 2.1: request and command ids, nonces, revisions, safe ids,
// command and category names. Lengths are bytes; any byte outside the named class fails.
// The byte classes and the uuid shape are Foundation's, the command id and revision
// shapes Shell's: the developer host log screens with them too.

#include "Foundation/TextShapes.h"
#include "Shell/ProtocolShapes.h"

#include <string_view>

namespace Korvane::CadV2 {

bool IsNameChar(char c);  // letter, digit, '_', '.'
bool IsGuidChar(char c);  // letter, digit, '-', '.', ':', '_', '{', '}'

bool IsCanonicalRequestId(std::string_view text);  // uuid of either case, version 1-5, variant 8, 9, a, b
bool IsUuidText(std::string_view text);            // uuid shape of hex digits
bool IsNonce(std::string_view text);               // 64 lower-case hex digits
bool IsSafeId(std::string_view text);              // 1-64 IsIdChar
bool IsCommandName(std::string_view text);         // 1-80: a letter, then IsNameChar
bool IsCategoryName(std::string_view text);        // 2-64: a letter, then letters and digits
bool IsScopeIdText(std::string_view text);         // 1-160 IsGuidChar

}  // namespace Korvane::CadV2
