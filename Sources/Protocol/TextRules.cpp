#include "Protocol/TextRules.h"

namespace Korvane::CadV2 {
namespace {

bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLowerHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsUpperHexChar(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F'); }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsDecimalDigit(c); }
bool IsIdChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '-'; }
bool IsNameChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '.'; }
bool IsGuidChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '.' || c == ':' || c == '_' || c == '{' || c == '}';
}

bool HasUuidShape(std::string_view text, bool (*test)(char)) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !test(text[i])) return false;
  }
  return true;
}

bool IsCanonicalRequestId(std::string_view text) {
  if (!HasUuidShape(text, IsHexDigit)) return false;
  const char version = text[14];
  const char variant = text[19];
  return version >= '1' && version <= '5' &&
         (variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' || variant == 'B');
}

bool IsUuidText(std::string_view text) { return HasUuidShape(text, IsHexDigit); }

bool IsCommandId(std::string_view text) {
  return text.size() == 40 && text.substr(0, 4) == "cmd_" && HasUuidShape(text.substr(4), IsLowerHexDigit);
}

bool IsNonce(std::string_view text) { return text.size() == 64 && AllOf(text, IsLowerHexDigit); }

bool IsRevision(std::string_view text) {
  if (text.size() < 11 || text.size() > 25 || text[0] != 'r' || text[9] != '-') return false;
  return AllOf(text.substr(1, 8), IsLowerHexDigit) && AllOf(text.substr(10), IsDecimalDigit);
}

bool IsSafeId(std::string_view text) { return !text.empty() && text.size() <= 64 && AllOf(text, IsIdChar); }

bool IsCommandName(std::string_view text) {
  return !text.empty() && text.size() <= 80 && IsAsciiLetter(text[0]) && AllOf(text.substr(1), IsNameChar);
}

bool IsCategoryName(std::string_view text) {
  return text.size() >= 2 && text.size() <= 64 && IsAsciiLetter(text[0]) && AllOf(text.substr(1), IsAsciiAlnum);
}

bool IsScopeIdText(std::string_view text) { return !text.empty() && text.size() <= 160 && AllOf(text, IsGuidChar); }

}  // namespace Korvane::CadV2
