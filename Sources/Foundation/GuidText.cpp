/*
 * Brings GUID text to one form, upper case without braces, so that keys can be compared as plain
 * strings. Text from outside passes WithoutBraces and then the shape check before it is converted
 * or raised to upper case.
 */
#include "Foundation/GuidText.h"

#include "Foundation/TextShapes.h"


namespace Korvane {
namespace {

bool HasGuidShape(std::string_view text) { return HasUuidShape(text, IsHexDigit); }

// Braces go only as a pair around exactly 36 characters. The result is a view into the caller's
// text.
std::string_view WithoutBraces(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return text.substr(1, 36);
  return text;
}

void RaiseHex(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The canonical form itself, which every host read gives, checked without a branch per
// character (large model reads check every key).
bool IsUpperGuidText(std::string_view text) {
  if (text.size() != 36) return false;
  unsigned bad = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool hyphenAt = i == 8 || i == 13 || i == 18 || i == 23;
    // A character below '0' wraps to a huge unsigned number, so one comparison checks both ends of
    // the range.
    const bool digit = static_cast<unsigned>(c - '0') < 10u;
    const bool upperHex = static_cast<unsigned>(c - 'A') < 6u;
    bad |= hyphenAt ? c != '-' : !(digit || upperHex);
  }
  return bad == 0;
}

}  // namespace

std::string GuidToText(const GS::Guid& guid) {
  const std::string hostText = guid.ToUniString().ToUtf8();
  std::string text;
  text.reserve(hostText.size());
  for (char c : hostText) {
    if (c != '{' && c != '}') text.push_back(c);
  }
  RaiseHex(text);
  return text;
}

bool ParseGuidText(std::string_view text, GS::Guid& out) {
  // A copy, because ConvertFromString gets a terminated string and the view may be followed by a
  // brace or other text.
  const std::string inner(WithoutBraces(text));
  if (!HasGuidShape(inner)) return false;
  GS::Guid parsed;
  if (parsed.ConvertFromString(inner.c_str()) != 0) return false;
  out = parsed;
  return true;
}

std::string CanonicalGuid(std::string_view text) {
  const std::string_view inner = WithoutBraces(text);
  if (!HasGuidShape(inner)) return std::string();
  std::string canonical(inner);
  RaiseHex(canonical);
  return canonical;
}

// The cheap check comes first; only other texts pay for the shape check. A braced or lower-case
// GUID gives false.
bool IsCanonicalOrNoGuid(std::string_view text) {
  return IsUpperGuidText(text) || !HasGuidShape(WithoutBraces(text));
}

}  // namespace Korvane
