/*
 * Tests single bytes by explicit ranges, which keeps the result independent of the locale, and
 * applies such a test to a whole text or to the uuid layout. AllOf and HasUuidShape take the test
 * as a function pointer, so the caller chooses the character class.
 */
#include "Foundation/TextShapes.h"

namespace Korvane {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLowerHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsUpperHexChar(char c) { return IsDecimalDigit(c) || (c >= 'A' && c <= 'F'); }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsDecimalDigit(c); }
bool IsIdChar(char c) { return IsAsciiAlnum(c) || c == '_' || c == '-'; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool AllOf(std::string_view text, bool (*test)(char)) {
  for (char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool HasUuidShape(std::string_view text, bool (*test)(char)) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The test is not consulted at the four hyphen places; a hyphen elsewhere passes only if the
    // test accepts it, as IsIdChar does.
    if (hyphen ? text[i] != '-' : !test(text[i])) return false;
  }
  return true;
}

}  // namespace Korvane
