#pragma once
// The strict reader of protocol 1 texts from the page.
//
// Protocol 1 has its own small reader rather than the shared JSON parser: it accepts
// only what the page's client writes (no \u escapes, integers only, no duplicate keys),
// keeps nested objects as raw text and reads them only when a caller asks for them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

struct V1Value {
  enum Type : int { String = 0, Number = 1, Null = 2, Object = 3, Array = 4, Boolean = 5, None = 6 };
  int type = None;
  // A string's decoded content, a number's characters as written, an object's or an
  // array's raw text from bracket to bracket; empty for null and booleans.
  std::string text;
};

// Members by key, ordered by the key's bytes; a key appears at most once.
using V1Object = std::map<std::string, V1Value>;

namespace V1Json {
// The whole text must be one object, followed by nothing but whitespace.
[[nodiscard]] std::optional<V1Object> ParseObject(std::string_view text);
// A member that is a non-empty string.
[[nodiscard]] std::optional<std::string> GetString(const V1Object& object, const std::string& key);
// A member that is an object whose raw text reads as one.
[[nodiscard]] std::optional<V1Object> GetObject(const V1Object& object, const std::string& key);
// Exactly these keys, no more and no fewer.
bool HasExactKeys(const V1Object& object, const std::vector<std::string>& keys);
}  // namespace V1Json

}  // namespace Korvane
