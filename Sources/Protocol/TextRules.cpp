/*
 * Tests whole texts against the protocol's shapes by combining length limits with byte classes;
 * the functions share no state and can be called in any order.
 */
#include "Protocol/TextRules.h"

namespace Korvane::CadV2 {

bool IsNameChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '.'; }
bool IsGuidChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == ':' || c == '_' || c == '{' || c == '}';
}

bool IsCanonicalRequestId(std::string_view text) {
  if (!HasUuidShape(text, IsHexDigit)) return false;
  // The shape test above guarantees 36 characters, so both indexes exist: in 8-4-4-4-12 form, 14
  // begins the third group and 19 the fourth.
  const char version = text[14];
  const char variant = text[19];
  return version >= '1' && version <= '5' &&
         (variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' || variant == 'B');
}

bool IsUuidText(std::string_view text) { return HasUuidShape(text, IsHexDigit); }

bool IsNonce(std::string_view text) { return text.size() == 64 && AllOf(text, IsLowerHexDigit); }

bool IsSafeId(std::string_view text) { return !text.empty() && text.size() <= 64 && AllOf(text, IsIdChar); }

bool IsCommandName(std::string_view text) {
  // The empty test must stay ahead of text[0], which has no valid value in an empty view.
  return !text.empty() && text.size() <= 80 && IsAsciiLetter(text[0]) && AllOf(text.substr(1), IsNameChar);
}

bool IsCategoryName(std::string_view text) {
  return text.size() >= 2 && text.size() <= 64 && IsAsciiLetter(text[0]) && AllOf(text.substr(1), IsAsciiAlnum);
}

bool IsScopeIdText(std::string_view text) { return !text.empty() && text.size() <= 160 && AllOf(text, IsGuidChar); }

}  // namespace Korvane::CadV2
