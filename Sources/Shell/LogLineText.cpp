/*
 * Makes one log line of a text; redaction runs first, so it sees the original bytes and not their
 * escapes.
 */
#include "Shell/LogLineText.h"

#include "Shell/Redaction.h"

namespace Korvane {

std::string LogLineText(std::string_view text) { return EscapeControlChars(RedactLogText(text, HomeFolderCandidates())); }

std::string EscapeControlChars(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested unsigned: as a signed char, a UTF-8 byte from 0x80 up would be negative and get
    // escaped.
    if (byte >= 0x20) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      // Byte 0x1b becomes \x1b.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace Korvane
