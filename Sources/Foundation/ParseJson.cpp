#include "Foundation/ParseJson.h"

#include "Foundation/JsonStorage.h"
#include "Platform/GS/UniString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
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

// Bytes that a string copies without a second look: printable ASCII other than the
// quotation mark and the backslash.
struct PlainTable {
  bool plain[256];
  constexpr PlainTable() : plain() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

}  // namespace

// One pass over the text with one offset. Each value is read in place into the list that
// gathers its container's children, and the list is copied into the document's arena when
// the container closes, so each container takes one piece of it, of its exact size.
class JsonReader {
 public:
  JsonReader(std::string_view text, int maxDepth, bool replaceLoneSurrogates)
      : text_(text), maxDepth_(maxDepth), replace_(replaceLoneSurrogates), arena_(JsonArena::FirstBlockForText(text.size())) {}

  // The document into out when the whole text is one value; out is left as it is otherwise.
  bool ReadDocument(JsonValue& out) {
    JsonValue::Cell root{};
    SkipWhitespace();
    bool ok = ReadValue(root, 0);
    // From here the root owns its storage, and releases it should the text go on.
    JsonValue document(JsonValue::AdoptTag{}, root);
    if (!ok) return false;
    SkipWhitespace();
    if (pos_ != text_.size()) return Fail("trailing characters", pos_);
    out = std::move(document);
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

  using Cell = JsonValue::Cell;
  struct MemberCells {
    Cell key;
    Cell value;
  };

  static void SetKind(Cell& out, JsonType type) { out.kind = static_cast<std::uint8_t>(type); }

  bool ReadValue(Cell& out, int depth) {
    if (AtEnd()) return Fail("unexpected end", pos_);
    const char c = text_[pos_];
    switch (c) {
      case '"':
        // A document that is one text owns it alone; texts inside go to the arena.
        return ReadString(out, depth == 0 ? nullptr : &arena_);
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

  bool ReadLiteral(std::string_view word, Cell& out, JsonType type, bool value) {
    if (text_.substr(pos_, word.size()) != word) return Fail("invalid literal", pos_);
    pos_ += word.size();
    SetKind(out, type);
    out.flags = value ? JsonValue::kTrue : 0;
    return true;
  }

  // Children of the container at each depth gather in that depth's scratch list, which keeps
  // its capacity from one container to the next. Moving the outer list keeps every inner
  // buffer in place, so a child being read stays put while deeper levels are added.
  template <typename T>
  std::vector<T>& Level(std::vector<std::vector<T>>& levels, int depth) {
    const auto index = static_cast<std::size_t>(depth);
    if (levels.size() <= index) levels.resize(index + 1);
    return levels[index];
  }

  // Storage of its exact size for a closing container's children: the root's begins the
  // arena that it owns, the others lie in that arena.
  void* ContainerStorage(Cell& out, std::size_t bytes, int depth) {
    const bool root = depth == 1;
    void* storage = root ? arena_.AllocateRoot(bytes) : arena_.Allocate(bytes);
    out.flags = root ? JsonValue::kOwnsArena : JsonValue::kInArena;
    return storage;
  }

  void CloseArray(Cell& out, const std::vector<Cell>& items, int depth) {
    out.size = JsonStorage::CountOf(items.size());
    auto* storage = static_cast<JsonValue*>(ContainerStorage(out, items.size() * sizeof(JsonValue), depth));
    for (std::size_t i = 0; i < items.size(); ++i) new (storage + i) JsonValue(JsonValue::AdoptTag{}, items[i]);
    out.items = storage;
  }

  void CloseObject(Cell& out, const std::vector<MemberCells>& members, int depth) {
    out.size = JsonStorage::CountOf(members.size());
    auto* storage = static_cast<JsonMember*>(ContainerStorage(out, members.size() * sizeof(JsonMember), depth));
    for (std::size_t i = 0; i < members.size(); ++i) {
      new (storage + i) JsonMember(JsonValue::AdoptTag{}, members[i].key, members[i].value);
    }
    out.members = storage;
  }

  bool ReadArray(Cell& out, int depth) {
    // Checked before anything inside is read, so recursion stays within the caller's limit.
    if (depth > maxDepth_) return Fail("nesting too deep", pos_);
    SetKind(out, JsonType::Array);
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    Level(valueLevels_, depth).clear();
    bool ok = false;
    for (;;) {
      SkipWhitespace();
      Cell& item = Level(valueLevels_, depth).emplace_back();
      if (!ReadValue(item, depth)) break;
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
    if (ok) CloseArray(out, Level(valueLevels_, depth), depth);
    return ok;
  }

  bool ReadObject(Cell& out, int depth) {
    if (depth > maxDepth_) return Fail("nesting too deep", pos_);
    SetKind(out, JsonType::Object);
    ++pos_;
    SkipWhitespace();
    if (!AtEnd() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    Level(memberLevels_, depth).clear();
    bool ok = false;
    for (;;) {
      SkipWhitespace();
      if (AtEnd() || text_[pos_] != '"') {
        Fail("expected a key", pos_);
        break;
      }
      // Read in place; duplicate keys are kept.
      MemberCells& member = Level(memberLevels_, depth).emplace_back();
      if (!ReadString(member.key, &arena_)) break;
      SkipWhitespace();
      if (AtEnd() || text_[pos_] != ':') {
        Fail("expected :", pos_);
        break;
      }
      ++pos_;
      SkipWhitespace();
      if (!ReadValue(member.value, depth)) break;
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
    if (ok) CloseObject(out, Level(memberLevels_, depth), depth);
    return ok;
  }

  bool ReadNumber(Cell& out) {
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= size || !IsDigit(text_[pos_])) return Fail("bad number", pos_);

    // The digits of the integer part and the fraction, as one integer while it is exact.
    std::uint64_t digits = 0;
    int digitCount = 0;
    std::int64_t scale = 0;  // the power of ten the digits are to be multiplied by
    std::size_t intDigits = 0;
    if (text_[pos_] == '0') {
      ++pos_;
      intDigits = 1;
      digitCount = 1;
      if (pos_ < size && IsDigit(text_[pos_])) return Fail("leading zero", pos_);
    } else {
      while (pos_ < size && IsDigit(text_[pos_])) {
        if (digitCount < 19) digits = digits * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        ++digitCount;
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
        if (digitCount < 19) {
          digits = digits * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
          --scale;
        }
        ++digitCount;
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

    SetKind(out, JsonType::Number);
    if (!fractionOrExponent && pos_ - start <= kExactIntegerChars) {
      const auto magnitude = static_cast<std::int64_t>(digits);
      out.flags = JsonValue::kExactInteger;  // "-0" included: its double is +0.0
      out.integer = negative ? -magnitude : magnitude;
      return true;
    }

    double value = 0.0;
    const std::int64_t power = scale + exponent;
    if (fractionOrExponent && digitCount <= 15 && power >= -22 && power <= 22) {
      // With at most 15 digits the digits form an integer below 2^53 and every power of ten
      // up to 1e22 is exact, so one multiplication or division rounds correctly, as the full
      // conversion would.
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      value = static_cast<double>(digits);
      value = power < 0 ? value / kPowers[-power] : value * kPowers[power];
      out.number = negative ? -value : value;
      return true;
    }

    // std::from_chars reads the C grammar whatever the process locale.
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
    // A long integer text (19 digits or more) is a double, integral only by the value rule.
    if (!fractionOrExponent && std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
      out.flags = JsonValue::kExactInteger;
      out.integer = static_cast<std::int64_t>(value);
    }
    return true;
  }

  // Four hex digits at `at` into unit; the faults of a \u escape whose digits begin there.
  bool ReadHex4(std::size_t at, std::uint32_t& unit) {
    if (at > text_.size() || text_.size() - at < 4) return Fail("short \\u escape", at);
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
        GS::AppendUtf8(0xFFFD, out);  // what follows is read as ordinary content
        pos_ = after;
        return true;
      }
      if (text_.size() - after < 2 || text_[after] != '\\' || text_[after + 1] != 'u') {
        return Fail("lone high surrogate", after);
      }
      if (!ReadHex4(after + 2, low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("bad low surrogate", after + 6);
      GS::AppendUtf8(0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00), out);
      pos_ = after + 6;
      return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!replace_) return Fail("lone low surrogate", after);
      unit = 0xFFFD;
    }
    GS::AppendUtf8(unit, out);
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

  // Skips eight bytes at a time while none of them needs a look of its own (a quotation
  // mark, a backslash, a control byte or a byte of 0x80 and above).
  void SkipPlainWords() {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (text_.size() - pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text_.data() + pos_, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                    (word - kOnes * 0x20) | word;
      if ((special & kHighs) != 0) return;
      pos_ += 8;
    }
  }

  // A string at pos_ (its opening quotation mark) into out, its bytes in the arena (in a
  // heap block when arena is null). A string without escapes is one copy of its bytes; with
  // escapes, runs of bytes that need no change are appended to the decoded text in one piece.
  bool ReadString(Cell& out, JsonArena* arena) {
    ++pos_;
    const std::size_t size = text_.size();
    const std::size_t start = pos_;
    std::size_t run = pos_;
    bool escaped = false;
    for (;;) {
      SkipPlainWords();
      while (pos_ < size && kPlain.plain[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (pos_ >= size) return Fail("unterminated string", size);
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        std::string_view bytes = text_.substr(start, pos_ - start);
        if (!escaped && bytes.size() <= JsonStorage::kShortBytes && size - start >= JsonStorage::kShortBytes) {
          out = JsonStorage::ShortTextCell(text_.data() + start, bytes.size());
          ++pos_;
          return true;
        }
        if (escaped) {
          decoded_.append(text_.data() + run, pos_ - run);
          bytes = decoded_;
        }
        out = JsonStorage::TextCell(bytes, arena);
        ++pos_;
        return true;
      }
      if (c >= 0x80) {
        if (!SkipUtf8Sequence()) return false;
        continue;
      }
      if (c < 0x20) return Fail("control character in string", pos_);
      // a backslash
      if (!escaped) decoded_.clear();
      escaped = true;
      decoded_.append(text_.data() + run, pos_ - run);
      if (pos_ + 1 >= size) return Fail("bad escape", size);
      switch (text_[pos_ + 1]) {
        case '"': decoded_.push_back('"'); break;
        case '\\': decoded_.push_back('\\'); break;
        case '/': decoded_.push_back('/'); break;
        case 'b': decoded_.push_back('\b'); break;
        case 'f': decoded_.push_back('\f'); break;
        case 'n': decoded_.push_back('\n'); break;
        case 'r': decoded_.push_back('\r'); break;
        case 't': decoded_.push_back('\t'); break;
        case 'u':
          if (!ReadUnicodeEscape(decoded_)) return false;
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
  JsonArena arena_;
  std::string decoded_;  // the text of a string with escapes, reused from one to the next
  std::vector<std::vector<Cell>> valueLevels_;
  std::vector<std::vector<MemberCells>> memberLevels_;
};

JsonParseResult ParseJson(std::string_view text, int maxDepth, bool replaceLoneSurrogates) {
  JsonParseResult result;
  JsonReader reader(text, maxDepth, replaceLoneSurrogates);
  result.ok = reader.ReadDocument(result.value);
  if (!result.ok) result.error = reader.Error();
  return result;
}

}  // namespace Korvane
