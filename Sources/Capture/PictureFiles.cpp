/*
 * Reads and writes whole files named by UTF-8 paths. Both directions convert the path through
 * Utf8ToWidePath, which throws on malformed text, and both catch every exception, so their callers
 * see only an empty vector or false.
 */
#include "Capture/PictureFiles.h"

#include <fstream>
#include <system_error>

namespace Korvane {

namespace {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // Narrower bounds for the second byte refuse what the lead byte alone lets through: E0 80 80
      // is overlong, and ED A0 80 would be the surrogate U+D800.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text is refused before its missing bytes are read.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::filesystem::path Utf8ToWidePath(std::string_view utf8) {
  if (!IsWellFormedUtf8(utf8)) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "the path is not UTF-8");
  }
  // The char8_t string makes the path constructor read the text as UTF-8; plain char would be
  // taken in the platform's native narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    const std::filesystem::path file = Utf8ToWidePath(path);
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    // A failed seek or tell yields -1, which the size test below rejects together with empty
    // files.
    const std::streamoff size = in.tellg();
    if (size <= 0 || std::uint64_t(size) > kMaxReadFileBytes) return {};
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A file that shrank after it was measured gives a short read, and the partial bytes are
    // dropped.
    if (!in || in.gcount() != size) return {};
  } catch (...) {
    return {};
  }
  return bytes;
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    std::ofstream out(Utf8ToWidePath(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show up only here; the state is
    // therefore tested afterwards.
    out.close();
    return !out.fail();
  } catch (...) {
    return false;
  }
}

}  // namespace Korvane
