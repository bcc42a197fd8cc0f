#pragma once
// One JSON value of six kinds. Every field exists for every kind; only those of the value's
// own kind mean anything, the others keep their defaults. Objects keep their members in
// insertion order, duplicates included; lookups take the first match.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

enum class JsonType : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

class JsonValue {
 public:
  JsonType type = JsonType::Null;
  bool boolean = false;
  double number = 0.0;
  bool isInteger = false;      // the Number also holds an exact integer
  std::int64_t integer = 0;    // meaningful when isInteger
  std::string text;            // UTF-8 bytes of a String
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  JsonValue();
  JsonValue(const JsonValue& other);
  // A move takes text, items and members; the source keeps its kind and scalars.
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  static JsonValue MakeBool(bool value);
  static JsonValue MakeInt(std::int64_t value);
  // Integral when finite, whole and below 9e15 in magnitude.
  static JsonValue MakeNumber(double value);
  static JsonValue MakeString(std::string value);
  static JsonValue MakeArray();
  static JsonValue MakeObject();

  // The value of the first member with exactly this key; null when none or not an Object.
  const JsonValue* Find(std::string_view key) const;
  JsonValue* Find(std::string_view key);
  // Find's value, or a shared Null that is never modified.
  const JsonValue& MemberOrNull(std::string_view name) const;
  // Makes the value an Object when it is not one, then replaces the first member with the
  // key or appends a new one. Returns *this so that calls chain.
  JsonValue& Set(std::string key, JsonValue value);
  // Appends to items whatever the kind; the caller makes the value an Array first.
  JsonValue& Push(JsonValue value);
  // Removes every member with the key; true when one or more went.
  bool Erase(std::string_view key);
  bool GetInt64(std::int64_t& out) const;
  bool GetInt32(std::int32_t& out) const;

  // Compact JSON text (no blanks), appended to out.
  void WriteTo(std::string& out) const;
  std::string ToString() const;
};

struct JsonMember {
  std::string key;
  JsonValue value;

  JsonMember() = default;
  JsonMember(std::string memberKey, JsonValue memberValue) : key(std::move(memberKey)), value(std::move(memberValue)) {}
  // A member with a Null value, built in place by the reader before it reads the value.
  explicit JsonMember(std::string memberKey) : key(std::move(memberKey)) {}
};

// Defined here, where JsonMember is complete, so that the reader's moves inline.
inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue& other) = default;
inline JsonValue::~JsonValue() = default;

inline JsonValue::JsonValue(JsonValue&& other) noexcept
    : type(other.type),
      boolean(other.boolean),
      number(other.number),
      isInteger(other.isInteger),
      integer(other.integer),
      text(std::move(other.text)),
      items(std::move(other.items)),
      members(std::move(other.members)) {
  other.text.clear();
  other.items.clear();
  other.members.clear();
}

inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  type = other.type;
  boolean = other.boolean;
  number = other.number;
  isInteger = other.isInteger;
  integer = other.integer;
  text = std::move(other.text);
  items = std::move(other.items);
  members = std::move(other.members);
  other.text.clear();
  other.items.clear();
  other.members.clear();
  return *this;
}

inline JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

}  // namespace Korvane
