#pragma once
// Stand-in of GSRoot's GS::UniString: a text held as UTF-16 code units, converted to and
// from UTF-8 at the edges.

#include <cstddef>
#include <string>
#include <string_view>

namespace GS {

class UniString {
 public:
  UniString() = default;
  // From UTF-8; malformed bytes become U+FFFD each.
  UniString(const char* utf8);  // NOLINT: implicit like the host's own
  explicit UniString(std::string_view utf8);
  explicit UniString(std::u16string utf16);
  UniString(const char16_t* utf16);  // NOLINT

  static UniString FromUtf8(std::string_view utf8);

  // UTF-8; an unpaired surrogate becomes U+FFFD.
  std::string ToUtf8() const;
  const std::u16string& ToUtf16() const { return units_; }
  const char16_t* ToUStr() const { return units_.c_str(); }

  std::size_t GetLength() const { return units_.size(); }
  bool IsEmpty() const { return units_.empty(); }
  char16_t operator[](std::size_t index) const { return units_[index]; }

  UniString& Append(const UniString& other);
  UniString& operator+=(const UniString& other) { return Append(other); }
  friend UniString operator+(UniString left, const UniString& right) { return left.Append(right); }
  friend bool operator==(const UniString& a, const UniString& b) { return a.units_ == b.units_; }
  friend bool operator!=(const UniString& a, const UniString& b) { return !(a == b); }
  friend bool operator<(const UniString& a, const UniString& b) { return a.units_ < b.units_; }

 private:
  std::u16string units_;
};

// The two conversions on their own, for callers that hold plain strings.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Appends one code point (at most U+10FFFF, no surrogate) as one to four UTF-8 bytes.
void AppendUtf8(char32_t cp, std::string& out);

}  // namespace GS
