#pragma once
// One JSON value of six kinds, read and built only through the calls below, so that its
// storage can change without touching a caller. Objects keep their members in insertion
// order, duplicates included; lookups take the first match.
//
// A value owns its whole tree: copies are deep, and a copy, a moved value or a value handed
// to another thread shares nothing with its source. Texts and keys are handed out as views
// and containers as spans; a const call never moves storage, so what it hands out stays
// valid until the value is changed (any non-const call), moved from or destroyed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

enum class JsonType : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

class JsonMember;
class JsonReader;  // ParseJson's reader, which fills values in place

class JsonValue {
 public:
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

  JsonType Type() const { return type_; }
  bool IsNull() const { return type_ == JsonType::Null; }
  bool IsBool() const { return type_ == JsonType::Bool; }
  bool IsNumber() const { return type_ == JsonType::Number; }
  bool IsString() const { return type_ == JsonType::String; }
  bool IsArray() const { return type_ == JsonType::Array; }
  bool IsObject() const { return type_ == JsonType::Object; }
  // A Number that also holds an exact integer.
  bool IsInteger() const { return isInteger_; }

  // The scalar of the value's own kind; false, 0 or an empty text for every other kind.
  bool AsBool() const { return boolean_; }
  double AsNumber() const { return number_; }
  std::int64_t AsInt64() const { return integer_; }  // 0 unless IsInteger
  std::string_view Text() const { return text_; }      // UTF-8 bytes of a String

  // Items of an Array, members of an Object, 0 for the other kinds.
  std::size_t Size() const;
  // Empty unless an Array, resp. an Object.
  std::span<const JsonValue> Items() const { return items_; }
  std::span<const JsonMember> Members() const;
  // The item at index, or a shared Null that is never modified when there is none.
  const JsonValue& ItemOrNull(std::size_t index) const;
  // The value of the first member with exactly this key; null when none or not an Object.
  const JsonValue* Find(std::string_view key) const;
  // Find's value, or a shared Null that is never modified.
  const JsonValue& MemberOrNull(std::string_view name) const;
  bool GetInt64(std::int64_t& out) const;
  bool GetInt32(std::int32_t& out) const;

  // The changing counterparts of the reads above: Find's first match, the item at an index
  // below Items().size(), the items and the members, each open to change in place.
  JsonValue* FindMutable(std::string_view key);
  JsonValue& MutableItem(std::size_t index);
  std::span<JsonValue> MutableItems();
  std::span<JsonMember> MutableMembers();
  // Makes the value an Object when it is not one, then replaces the first member with the
  // key or appends a new one. Returns *this so that calls chain.
  JsonValue& Set(std::string key, JsonValue value);
  // As Set, but appends even when the key is there already: the member is a duplicate.
  JsonValue& AddMember(std::string key, JsonValue value);
  // Makes the value an Array when it is not one, then appends; returns the new item.
  JsonValue& Push(JsonValue value);
  // Room for count items of an Array or members of an Object, for a builder that knows it.
  void Reserve(std::size_t count);
  // Removes every member with the key; true when one or more went.
  bool Erase(std::string_view key);

  // Compact JSON text (no blanks), appended to out.
  void WriteTo(std::string& out) const;
  std::string ToString() const;

 private:
  friend class JsonReader;

  // Every field exists for every kind; only those of the value's own kind mean anything,
  // the others keep their defaults.
  JsonType type_ = JsonType::Null;
  bool boolean_ = false;
  double number_ = 0.0;
  bool isInteger_ = false;      // the Number also holds an exact integer
  std::int64_t integer_ = 0;    // meaningful when isInteger_
  std::string text_;            // UTF-8 bytes of a String
  std::vector<JsonValue> items_;
  std::vector<JsonMember> members_;
};

class JsonMember {
 public:
  JsonMember() = default;
  JsonMember(std::string memberKey, JsonValue memberValue) : key_(std::move(memberKey)), value_(std::move(memberValue)) {}
  // A member with a Null value, built in place by the reader before it reads the value.
  explicit JsonMember(std::string memberKey) : key_(std::move(memberKey)) {}

  std::string_view Key() const { return key_; }
  const JsonValue& Value() const { return value_; }
  JsonValue& Value() { return value_; }

 private:
  friend class JsonValue;
  friend class JsonReader;

  std::string key_;
  JsonValue value_;
};

// Defined here, where JsonMember is complete, so that the reader's moves inline.
inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(const JsonValue& other) = default;
inline JsonValue::~JsonValue() = default;

inline JsonValue::JsonValue(JsonValue&& other) noexcept
    : type_(other.type_),
      boolean_(other.boolean_),
      number_(other.number_),
      isInteger_(other.isInteger_),
      integer_(other.integer_),
      text_(std::move(other.text_)),
      items_(std::move(other.items_)),
      members_(std::move(other.members_)) {
  other.text_.clear();
  other.items_.clear();
  other.members_.clear();
}

inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  type_ = other.type_;
  boolean_ = other.boolean_;
  number_ = other.number_;
  isInteger_ = other.isInteger_;
  integer_ = other.integer_;
  text_ = std::move(other.text_);
  items_ = std::move(other.items_);
  members_ = std::move(other.members_);
  other.text_.clear();
  other.items_.clear();
  other.members_.clear();
  return *this;
}

inline JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *this = JsonValue(other);
  return *this;
}

inline std::span<const JsonMember> JsonValue::Members() const { return members_; }

}  // namespace Korvane
