/*
 * Parses one line of JSON by recursive descent into a tree of LineValue. The Reader holds one
 * position that moves forward through the text; each step leaves it just past what it consumed,
 * and the first failure ends the parse with a reason and that position. ParseLineJson starts the
 * Reader and drops a half-built tree on failure. Find and StringOr then look up members in the
 * finished tree.
 */
#include "HostSim/Palette/LineJson.h"

#include "HostSim/Palette/PageScriptReader.h"

#include <cstdlib>

namespace HostSim {
namespace {

// Bounds the recursion of Value, so a line of many brackets cannot exhaust the stack. The
// outermost value has depth 0, so 65 nested arrays still parse when the innermost is empty, and a
// 66th fails.
constexpr int kMaxDepth = 64;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Parse(LineValue& out, std::string& error) {
    if (!Value(out, 0)) {
      error = error_ + " at offset " + std::to_string(pos_);
      return false;
    }
    Skip();
    // Value stops at the end of the first value, so a second one, as in "{} {}", is caught only
    // here.
    if (pos_ != text_.size()) {
      error = "text after the value at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
  }

  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  bool String(std::string& out) {
    // Expects pos_ on the opening quote. The scan only finds the closing quote; a backslash skips
    // two characters so that an escaped quote does not end the string.
    const std::size_t start = pos_++;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    // A backslash at the very end moves pos_ one past the size, hence >= and not ==.
    if (pos_ >= text_.size()) return Fail("unterminated string");
    ++pos_;
    auto decoded = DecodeJsonStringLiteral(text_.substr(start, pos_ - start));
    if (!decoded) return Fail("bad string");
    out = std::move(*decoded);
    return true;
  }

  bool Value(LineValue& out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deep");
    Skip();
    if (pos_ >= text_.size()) return Fail("value expected");
    const std::size_t start = pos_;
    const char c = text_[pos_];
    bool ok = true;
    if (c == '"') {
      out.kind = LineValue::Kind::String;
      ok = String(out.text);
    } else if (c == '{') {
      out.kind = LineValue::Kind::Object;
      ++pos_;
      Skip();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
      } else {
        for (;;) {
          Skip();
          // After a comma this also rejects a trailing one: {"a":1,} fails here because '}' is not
          // a quote.
          if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("member name expected");
          std::string key;
          if (!String(key)) return false;
          Skip();
          if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':' expected");
          ++pos_;
          LineValue member;
          if (!Value(member, depth + 1)) return false;
          // Repeated names are all kept, in the order written.
          out.members.push_back(LineMember{std::move(key), std::move(member)});
          Skip();
          if (pos_ < text_.size() && text_[pos_] == ',') {
            ++pos_;
            continue;
          }
          if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            break;
          }
          return Fail("',' or '}' expected");
        }
      }
    } else if (c == '[') {
      out.kind = LineValue::Kind::Array;
      ++pos_;
      Skip();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
      } else {
        for (;;) {
          LineValue item;
          if (!Value(item, depth + 1)) return false;
          out.items.push_back(std::move(item));
          Skip();
          if (pos_ < text_.size() && text_[pos_] == ',') {
            ++pos_;
            continue;
          }
          if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            break;
          }
          return Fail("',' or ']' expected");
        }
      }
    } else if (text_.substr(pos_, 4) == "null") {
      // The kind is left alone, which works because callers pass a fresh LineValue whose kind is
      // already Null.
      pos_ += 4;
    } else if (text_.substr(pos_, 4) == "true") {
      out.kind = LineValue::Kind::Bool;
      out.boolean = true;
      pos_ += 4;
    } else if (text_.substr(pos_, 5) == "false") {
      out.kind = LineValue::Kind::Bool;
      pos_ += 5;
    } else {
      // The piece runs to the next delimiter or the end of the text. It is copied because strtod
      // needs a terminating null, which a string_view does not promise.
      const std::string number(text_.substr(pos_, text_.find_first_of(",]} \t\r\n", pos_) - pos_));
      char* end = nullptr;
      out.number = std::strtod(number.c_str(), &end);
      // strtod must use up the whole piece: "12" passes, while "12x" stops at the x and fails. In
      // [1,] the piece before ']' is empty and fails too.
      if (number.empty() || end != number.c_str() + number.size()) return Fail("value expected");
      out.kind = LineValue::Kind::Number;
      pos_ += number.size();
    }
    // Taken from after the leading blanks up to pos_, so raw has no blanks around it.
    if (ok) out.raw.assign(text_.substr(start, pos_ - start));
    return ok;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

const LineValue* LineValue::Find(std::string_view key) const {
  // The first match wins when a name is repeated. The pointer leads into members, so it lasts only
  // as long as this value stays alive and unchanged.
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::string LineValue::StringOr(std::string_view key, const std::string& otherwise) const {
  const LineValue* value = Find(key);
  // A member of another kind gives the fallback just as a missing one does.
  return value != nullptr && value->kind == Kind::String ? value->text : otherwise;
}

std::optional<LineValue> ParseLineJson(std::string_view text, std::string* error) {
  LineValue value;
  std::string why;
  if (!Reader(text).Parse(value, why)) {
    if (error != nullptr) *error = why;
    return std::nullopt;
  }
  return value;
}

}  // namespace HostSim
