/*
 * Adds the current prefix to a text, or removes one leading prefix, trying the current one before
 * the old.
 */
#include "Protocol/ProductPrefix.h"

namespace Korvane::CadV2 {

std::string WithProductPrefix(std::string_view text) {
  std::string out(kProductPrefix);
  out += text;
  return out;
}

std::string StripProductPrefix(std::string_view text) {
  // For shorter texts substr stops at the end, so the comparison simply fails.
  if (text.substr(0, kProductPrefix.size()) == kProductPrefix) return std::string(text.substr(kProductPrefix.size()));
  if (text.substr(0, kOldProductPrefix.size()) == kOldProductPrefix) {
    return std::string(text.substr(kOldProductPrefix.size()));
  }
  return std::string(text);
}

}  // namespace Korvane::CadV2
