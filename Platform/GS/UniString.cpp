/*
 * Converts text between UTF-8 and UTF-16 and builds the string class on these two conversions. Bad
 * input does not stop a conversion: U+FFFD takes the place of what cannot be read, and reading
 * goes on behind it. The constructors from a plain pointer stop at the first zero character and
 * take null as empty.
 */
#include "Platform/GS/UniString.h"

namespace GS {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at `pos`; a malformed sequence yields U+FFFD and consumes its
// lead byte only, so the rest is read again.
char32_t DecodeOne(std::string_view text, std::size_t& pos) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // pass the ASCII test below.
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t need = 0;
  char32_t value = 0;
  // The smallest code point that really needs the chosen length, used below to refuse overlong
  // forms.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    need = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    // Lone continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up end here, as they start no
    // sequence.
    ++pos;
    return kReplacement;
  }
  // Catches a sequence cut off by the end of the text before the loop could read past it. pos is
  // below the size here, so the subtraction cannot wrap.
  if (text.size() - pos - 1 < need) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, which is under its minimum of 0x80, so it is refused; its second byte is
  // then read again and yields another U+FFFD.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += need + 1;
  return value;
}

}  // namespace

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = DecodeOne(utf8, pos);
    if (cp >= 0x10000) {
      // For U+1F600, 0xF600 remains after the subtraction; its upper bits 0x3D give D83D and its
      // low ten bits 0x200 give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));  // most text is ASCII
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // Joins a valid pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of
      // i skips the second unit.
      AppendUtf8(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00), out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Only the unpaired unit is consumed, so the one after it is still read on its own.
      AppendUtf8(kReplacement, out);
    } else {
      AppendUtf8(unit, out);
    }
  }
  return out;
}

UniString::UniString(const char* utf8) : units_(utf8 != nullptr ? Utf8ToUtf16(utf8) : std::u16string()) {}
UniString::UniString(std::string_view utf8) : units_(Utf8ToUtf16(utf8)) {}
UniString::UniString(std::u16string utf16) : units_(std::move(utf16)) {}
UniString::UniString(const char16_t* utf16) : units_(utf16 != nullptr ? std::u16string(utf16) : std::u16string()) {}

UniString UniString::FromUtf8(std::string_view utf8) { return UniString(utf8); }

std::string UniString::ToUtf8() const { return Utf16ToUtf8(units_); }

UniString& UniString::Append(const UniString& other) {
  units_ += other.units_;
  return *this;
}

}  // namespace GS
