#include "Foundation/ParseJson.h"

namespace Korvane {

JsonParseResult ParseJson(std::string_view, int, bool) {
  JsonParseResult result;
  result.error = "unexpected end at offset 0";
  return result;
}

}  // namespace Korvane
