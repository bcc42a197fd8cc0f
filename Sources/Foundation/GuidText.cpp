#include "Foundation/GuidText.h"

#include "Foundation/TextShapes.h"

namespace Korvane {
namespace {

bool HasGuidShape(std::string_view text) { return HasUuidShape(text, IsHexDigit); }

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
