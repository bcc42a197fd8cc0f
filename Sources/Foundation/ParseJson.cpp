#include "Foundation/ParseJson.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace Korvane {
namespace {

constexpr std::size_t kExactIntegerChars = 18;  // sign included: always fits an int64

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0xFFFF) {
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

// Bytes that a string copies without a second look: printable ASCII other than the
// quotation mark and the backslash.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// One pass over the text with one offset. Children are gathered on shared stacks and moved
// into their parent in one piece when the container closes, so each container allocates once.
class Reader {
 public:
  Reader(std::string_view text, int maxDepth, bool replaceLoneSurrogates)
      : text_(text), maxDepth_(maxDepth), replace_(replaceLoneSurrogates) {}

  bool ReadDocument(JsonValue& out) {
    SkipWhitespace();
    if (!ReadValue(out, 0)) return false;
    SkipWhitespace();
    if (pos_ != text_.size()) return Fail("trailing characters", pos_);
    return true;
  }

  std::string Error() const { return std::string(message_) + " at offset " + std::to_string(errorOffset_); }

 private:
  bool Fail(const char* message, std::size_t offset) {
    message_ = message;
    errorOffset_ = offset;
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipWhitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool ReadValue(JsonValue& out, int depth) {
    if (AtEnd()) return Fail("unexpected end", pos_);
    const char c = text_[pos_];
    switch (c) {
      case '"':
        out.type = JsonType::String;
        return ReadString(out.text);
      case '[':
        return ReadArray(out, depth + 1);
      case '{':
        return ReadObject(out, depth + 1);
      case 't':
        return ReadLiteral("true", out, JsonType::Bool, true);
      case 'f':
        return ReadLiteral("false", out, JsonType::Bool, false);
      case 'n':
        return ReadLiteral("null", out, JsonType::Null, false);
      default:
        if (c == '-' || IsDigit(c)) return ReadNumber(out);
        return Fail("unexpected character", pos_);
    }
  }

  bool ReadLiteral(std::string_view word, JsonValue& out, JsonType type, bool value) {
    if (text_.substr(pos_, word.size()) != word) return Fail("invalid literal", pos_);
    pos_ += word.size();
    out.type = type;
    out.boolean = value;
    return true;
  }

  bool ReadArray(JsonValue& out, int depth) {
    // Checked before anything inside is read, so recursion stays within the caller's limit.
    if (depth > maxDepth_) return Fail("nesting too deep", pos_);
    out.type = JsonType::Array;
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    const std::size_t base = values_.size();
    bool ok = false;
    for (;;) {
      SkipWhitespace();
      JsonValue item;
      if (!ReadValue(item, depth)) break;
      values_.push_back(std::move(item));
      SkipWhitespace();
      if (AtEnd()) {
        Fail("unterminated array", pos_);
        break;
      }
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ']') {
        ++pos_;
        ok = true;
        break;
      }
      Fail("expected , or ]", pos_);
      break;
    }
    out.items.assign(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                     std::make_move_iterator(values_.end()));
    values_.resize(base);
    return ok;
  }

  bool ReadObject(JsonValue& out, int depth) {
    if (depth > maxDepth_) return Fail("nesting too deep", pos_);
    out.type = JsonType::Object;
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    const std::size_t base = members_.size();
    bool ok = false;
    for (;;) {
      SkipWhitespace();
      if (AtEnd() || text_[pos_] != '"') {
        Fail("expected a key", pos_);
        break;
      }
      JsonMember member;
      if (!ReadString(member.key)) break;
      SkipWhitespace();
      if (AtEnd() || text_[pos_] != ':') {
        Fail("expected :", pos_);
        break;
      }
      ++pos_;
      SkipWhitespace();
      if (!ReadValue(member.value, depth)) break;
      members_.push_back(std::move(member));  // duplicate keys are kept
      SkipWhitespace();
      if (AtEnd()) {
        Fail("unterminated object", pos_);
        break;
      }
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == '}') {
        ++pos_;
        ok = true;
        break;
      }
      Fail("expected , or }", pos_);
      break;
    }
    out.members.assign(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(members_.end()));
    members_.resize(base);
    return ok;
  }

  bool ReadNumber(JsonValue& out) {
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= size || !IsDigit(text_[pos_])) return Fail("bad number", pos_);
    std::int64_t magnitude = 0;
    std::size_t intDigits = 0;
    if (text_[pos_] == '0') {
      ++pos_;
      intDigits = 1;
      if (pos_ < size && IsDigit(text_[pos_])) return Fail("leading zero", pos_);
    } else {
      while (pos_ < size && IsDigit(text_[pos_])) {
        // Only read as an integer when short enough; wrapping beyond that is never used.
        if (intDigits < kExactIntegerChars) magnitude = magnitude * 10 + (text_[pos_] - '0');
        ++intDigits;
        ++pos_;
      }
    }
    bool fractionOrExponent = false;
    std::size_t leadingFractionZeros = 0;
    if (pos_ < size && text_[pos_] == '.') {
      fractionOrExponent = true;
      ++pos_;
      if (pos_ >= size || !IsDigit(text_[pos_])) return Fail("bad fraction", pos_);
      bool significant = false;
      while (pos_ < size && IsDigit(text_[pos_])) {
        if (text_[pos_] != '0') significant = true;
        if (!significant) ++leadingFractionZeros;
        ++pos_;
      }
    }
    std::int64_t exponent = 0;
    if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      fractionOrExponent = true;
      ++pos_;
      bool exponentNegative = false;
      if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) {
        exponentNegative = text_[pos_] == '-';
        ++pos_;
      }
      if (pos_ >= size || !IsDigit(text_[pos_])) return Fail("bad exponent", pos_);
      while (pos_ < size && IsDigit(text_[pos_])) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
        ++pos_;
      }
      if (exponentNegative) exponent = -exponent;
    }

    out.type = JsonType::Number;
    if (!fractionOrExponent && pos_ - start <= kExactIntegerChars) {
      out.isInteger = true;
      out.integer = negative ? -magnitude : magnitude;
      out.number = static_cast<double>(out.integer);
      return true;
    }
    double value = 0.0;
    const auto result = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (result.ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: an infinity when too large, zero when too small.
      const bool integerPartZero = intDigits == 1 && text_[negative ? start + 1 : start] == '0';
      const std::int64_t decimalExponent =
          (integerPartZero ? -static_cast<std::int64_t>(leadingFractionZeros) - 1 : static_cast<std::int64_t>(intDigits) - 1) + exponent;
      value = decimalExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      if (negative) value = -value;
    }
    out.number = value;
    out.isInteger = false;
    if (!fractionOrExponent && std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
      out.isInteger = true;
      out.integer = static_cast<std::int64_t>(value);
    }
    return true;
  }

  // Four hex digits at `at` into unit; the faults of a \u escape whose digits begin there.
  bool ReadHex4(std::size_t at, std::uint32_t& unit) {
    if (text_.size() - at < 4 || at > text_.size()) return Fail("short \\u escape", at);
    unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[at + i]);
      if (digit < 0) return Fail("bad \\u escape", at);
      unit = (unit << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Whether `at` begins "\u" and four hex digits of a low surrogate, without failing.
  bool LowSurrogateAt(std::size_t at, std::uint32_t& low) const {
    if (text_.size() - at < 6 || text_[at] != '\\' || text_[at + 1] != 'u') return false;
    low = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[at + 2 + i]);
      if (digit < 0) return false;
      low = (low << 4) | static_cast<std::uint32_t>(digit);
    }
    return low >= 0xDC00 && low <= 0xDFFF;
  }

  // A \u escape at pos_ (the backslash); appends its character and moves past it.
  bool ReadUnicodeEscape(std::string& out) {
    const std::size_t digits = pos_ + 2;
    std::uint32_t unit = 0;
    if (!ReadHex4(digits, unit)) return false;
    const std::size_t after = digits + 4;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (replace_ && !LowSurrogateAt(after, low)) {
        AppendUtf8(0xFFFD, out);  // what follows is read as ordinary content
        pos_ = after;
        return true;
      }
      if (text_.size() - after < 2 || text_[after] != '\\' || text_[after + 1] != 'u') {
        return Fail("lone high surrogate", after);
      }
      if (!ReadHex4(after + 2, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate", after + 6);
      AppendUtf8(0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00), out);
      pos_ = after + 6;
      return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!replace_) return Fail("lone low surrogate", after);
      unit = 0xFFFD;
    }
    AppendUtf8(unit, out);
    pos_ = after;
    return true;
  }

  // A UTF-8 sequence whose lead byte (0x80 or more) is at pos_; moves past it when valid.
  bool SkipUtf8Sequence() {
    const std::size_t start = pos_;
    const auto lead = static_cast<unsigned char>(text_[start]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
      return Fail("invalid UTF-8", start);
    }
    if (text_.size() - start < length) return Fail("truncated UTF-8", start);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text_[start + i]);
      if ((next & 0xC0) != 0x80) return Fail("invalid UTF-8", start);
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return Fail("invalid UTF-8", start);
    pos_ = start + length;
    return true;
  }

  // A string at pos_ (its opening quotation mark). Runs of bytes that need no change are
  // appended in one piece; a string without escapes is one copy of its bytes.
  bool ReadString(std::string& out) {
    ++pos_;
    const std::size_t size = text_.size();
    std::size_t run = pos_;
    for (;;) {
      while (pos_ < size && kPlain.plain[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (pos_ >= size) return Fail("unterminated string", size);
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        out.append(text_.data() + run, pos_ - run);
        ++pos_;
        return true;
      }
      if (c >= 0x80) {
        if (!SkipUtf8Sequence()) return false;
        continue;
      }
      if (c < 0x20) return Fail("control character in string", pos_);
      // a backslash
      out.append(text_.data() + run, pos_ - run);
      if (pos_ + 1 >= size) return Fail("bad escape", size);
      switch (text_[pos_ + 1]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
          if (!ReadUnicodeEscape(out)) return false;
          run = pos_;
          continue;
        default:
          return Fail("bad escape", pos_ + 2);
      }
      pos_ += 2;
      run = pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int maxDepth_;
  bool replace_;
  const char* message_ = "";
  std::size_t errorOffset_ = 0;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
};

}  // namespace

JsonParseResult ParseJson(std::string_view text, int maxDepth, bool replaceLoneSurrogates) {
  JsonParseResult result;
  Reader reader(text, maxDepth, replaceLoneSurrogates);
  result.ok = reader.ReadDocument(result.value);
  if (!result.ok) result.error = reader.Error();
  return result;
}

}  // namespace Korvane
