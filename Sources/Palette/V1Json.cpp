/*
 * Reads a JSON object in one forward pass over the text, with no backtracking and no exceptions
 * for malformed input. ParseObject drives the reader through keys and values; a nested object or
 * array is only copied as raw text, and GetObject runs a new reader over it when a caller wants
 * its members. Errors inside a nested object therefore show up at that later call, not when the
 * outer text is read.
 */
#include "Palette/V1Json.h"

namespace Korvane::V1Json {
namespace {

// A cursor over text it does not own, so the text must outlive it. After a failed call the
// position may lie in the middle of a token; the caller gives up the whole text rather than trying
// again.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void SkipWhitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') break;
      ++pos_;
    }
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Needs a character at the position; callers test AtEnd first.
  char Peek() const { return text_[pos_]; }

  bool Consume(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool ParseString(std::string& out) {
    if (!Consume('"')) return false;
    out.clear();
    while (!AtEnd()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters by the
      // test below 0x20.
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (AtEnd()) return false;
      switch (text_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;  // \u and every other escape are not part of protocol 1
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Raw text up to the bracket that closes this one; only brackets of the same kind
  // count, and brackets inside quoted strings are skipped.
  bool CaptureBracketed(std::string& out) {
    // The position must be on '{' or '['; ParseValue has checked that.
    const char open = text_[pos_];
    const char close = open == '{' ? '}' : ']';
    const std::size_t start = pos_;
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        // A backslash moves two characters, so an escaped quote does not end the string. At the
        // end of the text that step can land one past it, hence >= and not ==.
        if (pos_ >= text_.size()) return false;
        ++pos_;
        continue;
      }
      ++pos_;
      // The opening bracket is counted here too, so depth is at least 1 whenever a closing one
      // arrives and cannot wrap below zero. For {"a":{"b":1}} it goes 1, 2, 1, 0.
      if (c == open) {
        ++depth;
      } else if (c == close && --depth == 0) {
        out.assign(text_.substr(start, pos_ - start));
        return true;
      }
    }
    return false;
  }

  bool ConsumeWord(std::string_view word) {
    // Only the prefix is compared. In "nullx" the word is taken, and ParseObject then refuses the
    // 'x' because it wants ',' or '}'.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseValue(V1Value& value) {
    SkipWhitespace();
    if (AtEnd()) return false;
    const char c = Peek();
    if (c == '"') {
      value.type = V1Value::String;
      return ParseString(value.text);
    }
    if (c == '{' || c == '[') {
      value.type = c == '{' ? V1Value::Object : V1Value::Array;
      return CaptureBracketed(value.text);
    }
    if (ConsumeWord("null")) {
      value.type = V1Value::Null;
      return true;
    }
    if (ConsumeWord("true") || ConsumeWord("false")) {
      value.type = V1Value::Boolean;
      return true;
    }
    // Integers only: a fraction or exponent is left behind and breaks the object.
    const std::size_t start = pos_;
    Consume('-');
    const std::size_t digits = pos_;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    // No digit was read: a lone '-' or an unknown character is no value.
    if (pos_ == digits) return false;
    value.type = V1Value::Number;
    value.text.assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool ParseObject(V1Object& object) {
    SkipWhitespace();
    if (!Consume('{')) return false;
    SkipWhitespace();
    if (!Consume('}')) {
      for (;;) {
        SkipWhitespace();
        std::string key;
        if (!ParseString(key)) return false;
        SkipWhitespace();
        if (!Consume(':')) return false;
        V1Value value;
        if (!ParseValue(value)) return false;
        // emplace does not insert a key that is already there, and that makes a duplicate an
        // error.
        if (!object.emplace(std::move(key), std::move(value)).second) return false;
        SkipWhitespace();
        // The next round demands a key, so a comma before the closing brace is refused.
        if (Consume(',')) continue;
        if (Consume('}')) break;
        return false;
      }
    }
    SkipWhitespace();
    return AtEnd();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<V1Object> ParseObject(std::string_view text) {
  V1Object object;
  Reader reader(text);
  // Members read before the error are dropped with the local object.
  if (!reader.ParseObject(object)) return std::nullopt;
  return object;
}

std::optional<std::string> GetString(const V1Object& object, const std::string& key) {
  const auto it = object.find(key);
  // An empty string counts as missing, so callers need no length test of their own.
  if (it == object.end() || it->second.type != V1Value::String || it->second.text.empty()) return std::nullopt;
  return it->second.text;
}

std::optional<V1Object> GetObject(const V1Object& object, const std::string& key) {
  const auto it = object.find(key);
  if (it == object.end() || it->second.type != V1Value::Object) return std::nullopt;
  // Parsed anew at each call; keep the result when several members are needed.
  return ParseObject(it->second.text);
}

bool HasExactKeys(const V1Object& object, const std::vector<std::string>& keys) {
  // With equal counts, finding every listed key rules out extra ones, provided the list itself has
  // no duplicates.
  if (object.size() != keys.size()) return false;
  for (const auto& key : keys) {
    if (object.find(key) == object.end()) return false;
  }
  return true;
}

}  // namespace Korvane::V1Json
