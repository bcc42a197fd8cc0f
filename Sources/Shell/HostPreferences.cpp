/*
 * Decodes the stored block with a forward-only cursor whose first failure sticks: ok_ turns false
 * and every later read is refused. ParseHostPreferences checks the version, then reads the fields
 * in stored order into a local object, so the caller's object changes only when the whole block
 * was read.
 */
#include "Shell/HostPreferences.h"

namespace Korvane {

bool HostPreferences::Reader::ReadU32(std::uint32_t& value) {
  if (!ok_ || Remaining() < 4) {
    ok_ = false;
    return false;
  }
  // Assembled byte by byte, so neither alignment nor the machine's byte order matters; 02 00 00 00
  // gives 2.
  value = static_cast<std::uint32_t>(bytes_[pos_]) | (static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8) |
          (static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16) | (static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24);
  pos_ += 4;
  return true;
}

bool HostPreferences::Reader::ReadText(std::string& text) {
  std::uint32_t length = 0;
  if (!ReadU32(length)) {
    return false;
  }
  // Compared with what remains, never added to the position, so no count can wrap around.
  if (length > Remaining()) {
    ok_ = false;
    return false;
  }
  text.assign(reinterpret_cast<const char*>(bytes_ + pos_), length);
  pos_ += length;
  return true;
}

bool HostPreferences::Reader::ReadFlag(bool& flag) {
  if (!ok_ || Remaining() < 1) {
    ok_ = false;
    return false;
  }
  flag = bytes_[pos_++] != 0;
  return true;
}

bool ParseHostPreferences(const void* bytes, std::size_t count, HostPreferences& out) {
  if (bytes == nullptr || count < 4) {
    return false;
  }
  HostPreferences::Reader reader(static_cast<const std::uint8_t*>(bytes), count);
  std::uint32_t version = 0;
  if (!reader.ReadU32(version) || version != kHostPreferencesVersion) {
    return false;
  }
  HostPreferences parsed;
  // The && chain fixes the read order and stops at the first shortfall. Bytes after the last flag
  // are ignored.
  const bool read = reader.ReadText(parsed.webAppUrl) && reader.ReadText(parsed.apiBaseUrl) &&
                    reader.ReadText(parsed.lastLoginEmail) && reader.ReadText(parsed.displayStyle) &&
                    reader.ReadFlag(parsed.includeMask) && reader.ReadFlag(parsed.useCurrentViewSettings);
  if (!read) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

}  // namespace Korvane
