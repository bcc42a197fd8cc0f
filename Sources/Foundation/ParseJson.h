#pragma once
// The strict JSON reader: exactly the JSON grammar over well-formed UTF-8, one pass over a
// view of the text, a nesting limit chosen by the caller, and the first fault reported as
// its message, " at offset " and the byte offset.

#include "Foundation/JsonValue.h"

#include <string>
#include <string_view>

namespace Korvane {

struct [[nodiscard]] JsonParseResult {
  bool ok = false;
  JsonValue value;     // the document when ok; Null otherwise
  std::string error;   // empty when ok
};

// maxDepth 0 admits scalars only, 1 one flat container. With replaceLoneSurrogates an
// unpaired \u surrogate escape becomes U+FFFD instead of failing.
JsonParseResult ParseJson(std::string_view text, int maxDepth, bool replaceLoneSurrogates);

}  // namespace Korvane
