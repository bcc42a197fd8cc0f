/*
 * Reads the item into a local string first, so `out` is written only after the host call succeeds.
 */
#include "Platform/RS/RSGetIndString.h"

#include <string>

bool RSGetIndString(GS::UniString* out, GSResID listId, std::int32_t index, GSResModule module) {
  if (out == nullptr) {
    return false;
  }
  std::string utf8;
  if (HostCallGetIndString(module, listId, index, utf8) != HostErr::NoError) {
    return false;
  }
  *out = GS::UniString::FromUtf8(utf8);
  return true;
}
