#include "Foundation/Utf16.h"

#include <algorithm>

namespace Korvane {
namespace {

struct CharStep {
  std::size_t bytes;  // never past the end of the text
  std::size_t units;
};

// The character at pos judged by its lead byte alone. A malformed lead (a stray
// continuation byte, F8-FF) counts as a four-byte character; the step is clamped to the
// text's end so that a cut-off sequence cannot carry the walk beyond it.
CharStep StepAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  CharStep step{4, 2};
  if (lead < 0x80) {
    step = {1, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    step = {2, 1};
  } else if ((lead & 0xF0) == 0xE0) {
    step = {3, 1};
  }
  step.bytes = std::min(step.bytes, text.size() - pos);
  return step;
}

}  // namespace

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const CharStep step = StepAt(text, pos);
    units += step.units;
    pos += step.bytes;
  }
  return units;
}

std::string TruncateUtf16(std::string_view text, std::size_t budget, std::string_view suffix) {
  if (Utf16Length(text) <= budget) return std::string(text);
  const std::size_t suffixUnits = Utf16Length(suffix);
  const std::size_t room = suffixUnits < budget ? budget - suffixUnits : 0;
  std::size_t pos = 0;
  std::size_t used = 0;
  while (pos < text.size()) {
    const CharStep step = StepAt(text, pos);
    if (used + step.units > room) break;
    used += step.units;
    pos += step.bytes;
  }
  std::string out(text.substr(0, pos));
  out += suffix;
  return out;
}

std::string Shorten120(std::string_view text) { return TruncateUtf16(text, 120, "\xE2\x80\xA6"); }

std::string CutText(std::string_view text, std::size_t units) { return TruncateUtf16(text, units, "…[truncated]"); }

}  // namespace Korvane
