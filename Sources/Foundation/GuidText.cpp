#include "Foundation/GuidText.h"

namespace Korvane {
namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 36 characters, '-' at 8, 13, 18 and 23, hex digits everywhere else.
bool HasGuidShape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !IsHexDigit(text[i])) return false;
  }
  return true;
}

std::string_view WithoutBraces(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return text.substr(1, 36);
  return text;
}

void RaiseHex(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

std::string GuidToText(const GS::Guid& guid) {
  std::string text;
  for (char c : guid.ToUniString().ToUtf8()) {
    if (c != '{' && c != '}') text.push_back(c);
  }
  RaiseHex(text);
  return text;
}

bool ParseGuidText(std::string_view text, GS::Guid& out) {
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

}  // namespace Korvane
