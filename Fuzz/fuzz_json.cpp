// The strict JSON reader on arbitrary bytes. The first byte chooses the nesting limit and
// whether lone surrogates are replaced. Whatever the reader accepts must write back to text
// that it accepts again under the same limit, and writing settles after one round trip. A copy,
// a moved copy, a copy turned into built storage by a change and a copy of that one all write
// what the document writes.

#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int maxDepth = data[0] % 70;
  const bool replace = (data[0] & 0x80) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Korvane::JsonParseResult first = Korvane::ParseJson(text, maxDepth, replace);
  if (!first.ok) {
    if (first.error.find(" at offset ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string written = first.value.ToString();
  Korvane::JsonValue copy = first.value;
  Korvane::JsonValue built = copy;
  built.MutableItems();
  built.MutableMembers();
  const Korvane::JsonValue moved = std::move(copy);
  if (moved.ToString() != written || built.ToString() != written || Korvane::JsonValue(built).ToString() != written) {
    std::abort();
  }
  const Korvane::JsonParseResult second = Korvane::ParseJson(written, maxDepth, false);
  if (!second.ok) std::abort();
  const std::string rewritten = second.value.ToString();
  const Korvane::JsonParseResult third = Korvane::ParseJson(rewritten, maxDepth, false);
  if (!third.ok || third.value.ToString() != rewritten) std::abort();
  return 0;
}
