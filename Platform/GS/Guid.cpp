/*
 * Makes, prints and parses 16-byte GUIDs. The text lists the bytes in storage order, two hex
 * digits each, so printing and parsing undo each other without swapping bytes.
 */
#include "Platform/GS/Guid.h"

#include <cstring>
#include <random>
#include <utility>

namespace GS {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// These are text positions; the printer's dashes before bytes 4, 6, 8 and 10 land on them, for
// example byte 6 after 12 digits and one dash, at 13.
bool IsDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Guid Guid::Generate() {
  std::random_device device;
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t draw = device();
    // Lowest byte first: a draw of 0x11223344 is stored as 44 33 22 11.
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(draw >> (8 * k));
  }
  // Only the high nibble is replaced: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are replaced: 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Guid(bytes);
}

UniString Guid::ToUniString() const {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(u'-');
    text.push_back(kDigits[bytes_[i] >> 4]);
    text.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return UniString(std::move(text));
}

GSErrCode Guid::ConvertFromString(const char* text) {
  if (text == nullptr) return HostErr::GeneralError;
  std::string_view view(text);
  // With just one brace added the text has 37 characters and fails the next check.
  if (view.size() == 38 && view.front() == '{' && view.back() == '}') view = view.substr(1, 36);
  if (view.size() != 36) return HostErr::GeneralError;
  Bytes parsed{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (IsDashPosition(i)) {
      if (view[i] != '-') return HostErr::GeneralError;
      continue;
    }
    const int value = HexValue(view[i]);
    if (value < 0) return HostErr::GeneralError;
    // Even nibbles are the high half: for "4B", 4 gives 0x40 and B completes it to 0x4B.
    parsed[nibble / 2] = static_cast<std::uint8_t>(parsed[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
  bytes_ = parsed;
  return HostErr::NoError;
}

bool Guid::IsNull() const {
  for (std::uint8_t b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace GS
