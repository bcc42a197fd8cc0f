/*
 * Joins texts in order and marks a cut: a, b, c at max 2 give "a, b, ..."; an empty list gives
 * empty text.
 */
#include "Engine/JoinLimited.h"

namespace Korvane::CadV2 {

std::string JoinLimited(const std::vector<std::string>& texts, std::size_t max, const char* separator) {
  std::string out;
  const std::size_t shown = texts.size() < max ? texts.size() : max;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  if (texts.size() > max) {
    out += separator;
    out += "...";
  }
  return out;
}

}  // namespace Korvane::CadV2
