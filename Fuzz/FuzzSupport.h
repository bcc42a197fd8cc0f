#pragma once
// What several fuzz targets share: the check that ends a run on a broken rule, and an input
// cut into a few texts.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"

namespace KorvaneFuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The input's first `count` pieces between NUL bytes; missing pieces are empty.
inline std::vector<std::string> SplitAtNul(std::string_view text, std::size_t count) {
  std::vector<std::string> pieces(count);
  std::size_t at = 0;
  for (std::string& piece : pieces) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    if (at < text.size()) piece.assign(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// Every piece is a text that JSON can carry (valid UTF-8).
inline bool AllJsonTexts(const std::vector<std::string>& pieces) {
  return std::all_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
    return Korvane::ParseJson(Korvane::JsonQuote(piece), 1, false).ok;
  });
}

}  // namespace KorvaneFuzz
