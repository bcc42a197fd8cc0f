#pragma once
// One JSON value of six kinds, read and built only through the calls below, so that its
// storage can change without touching a caller. Objects keep their members in insertion
// order, duplicates included; lookups take the first match.
//
// A value owns its whole tree: copies are deep, and a copy, a moved value or a value handed
// to another thread shares nothing with its source. Texts and keys are handed out as views
// and containers as spans; a const call never moves storage, so what it hands out stays
// valid until the value is changed (any non-const call), moved from or destroyed.
//
// Storage. A value is 16 bytes: the kind, the scalar or a text of up to 14 bytes inline, or a
// pointer and a count. A parsed document and a copy keep all their texts, items and members
// in a few large blocks that the root owns (JsonArena) and releases without walking the tree;
// a value that is built (Set, Push, AddMember) owns a heap block per long text and container.
// The first change made to a document turns it into built storage, one deep copy.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace Korvane {

enum class JsonType : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

class JsonMember;
class JsonReader;   // ParseJson's reader, which lays out documents
class JsonStorage;  // JsonValue.cpp's copying and freeing

class JsonValue {
 public:
  JsonValue() noexcept : cell_{} {}
  JsonValue(const JsonValue& other);
  // A move takes text, items and members; the source keeps its kind and scalars.
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue() {
    if ((cell_.flags & kOwnsStorage) != 0) Release(cell_);
  }

  static JsonValue MakeBool(bool value);
  static JsonValue MakeInt(std::int64_t value);
  // Integral when finite, whole and below 9e15 in magnitude.
  static JsonValue MakeNumber(double value);
  static JsonValue MakeString(std::string_view value);
  static JsonValue MakeArray();
  static JsonValue MakeObject();

  JsonType Type() const { return static_cast<JsonType>(cell_.kind); }
  bool IsNull() const { return Type() == JsonType::Null; }
  bool IsBool() const { return Type() == JsonType::Bool; }
  bool IsNumber() const { return Type() == JsonType::Number; }
  bool IsString() const { return Type() == JsonType::String; }
  bool IsArray() const { return Type() == JsonType::Array; }
  bool IsObject() const { return Type() == JsonType::Object; }
  // A Number that also holds an exact integer.
  bool IsInteger() const { return IsNumber() && (cell_.flags & kExactInteger) != 0; }

  // The scalar of the value's own kind; false, 0 or an empty text for every other kind.
  bool AsBool() const { return IsBool() && (cell_.flags & kTrue) != 0; }
  double AsNumber() const;
  std::int64_t AsInt64() const { return IsInteger() ? cell_.integer : 0; }  // 0 unless IsInteger
  std::string_view Text() const;                                           // UTF-8 bytes of a String

  // Items of an Array, members of an Object, 0 for the other kinds.
  std::size_t Size() const { return IsArray() || IsObject() ? cell_.size : 0; }
  // Empty unless an Array, resp. an Object.
  std::span<const JsonValue> Items() const;
  std::span<const JsonMember> Members() const;
  // The item at index, or a shared Null that is never modified when there is none.
  const JsonValue& ItemOrNull(std::size_t index) const;
  // The value of the first member with exactly this key; null when none or not an Object.
  const JsonValue* Find(std::string_view key) const;
  // Find's value, or a shared Null that is never modified.
  const JsonValue& MemberOrNull(std::string_view name) const;
  [[nodiscard]] bool GetInt64(std::int64_t& out) const;
  [[nodiscard]] bool GetInt32(std::int32_t& out) const;

  // The changing counterparts of the reads above: Find's first match, the item at an index
  // below Items().size(), the items and the members, each open to change in place.
  JsonValue* FindMutable(std::string_view key);
  JsonValue& MutableItem(std::size_t index);
  std::span<JsonValue> MutableItems();
  std::span<JsonMember> MutableMembers();
  // Makes the value an Object when it is not one, then replaces the first member with the
  // key or appends a new one. Returns *this so that calls chain.
  JsonValue& Set(std::string_view key, JsonValue value);
  // As Set, but appends even when the key is there already: the member is a duplicate.
  JsonValue& AddMember(std::string_view key, JsonValue value);
  // Makes the value an Array when it is not one, then appends; returns the new item.
  JsonValue& Push(JsonValue value);
  // Room for count items of an Array or members of an Object, for a builder that knows it.
  void Reserve(std::size_t count);
  // Removes every member with the key; true when one or more went.
  bool Erase(std::string_view key);

  // Compact JSON text (no blanks), appended to out.
  void WriteTo(std::string& out) const;
  std::string ToString() const;

  // The bytes a copy of this value takes in memory, its own 16 included.
  std::size_t CopyBytes() const;

 private:
  friend class JsonMember;
  friend class JsonReader;
  friend class JsonStorage;

  enum Flag : std::uint8_t {
    kExactInteger = 0x01,  // Number: `integer` holds it and the double is derived
    kNegativeZero = 0x02,  // Number: an exact 0 whose double is -0.0
    kTrue = 0x04,          // Bool
    kShortLength = 0x0F,   // String held inline: its length
    kOwnsHeap = 0x10,      // text, items or members are a heap block of the value's own
    kOwnsArena = 0x20,     // items or members begin an arena that the value owns
    kOwnsStorage = kOwnsHeap | kOwnsArena,
    kInArena = 0x40,       // text, items or members lie in an arena that a root owns
    kShort = 0x80,         // String of up to kShortBytes bytes held in the cell itself
  };
  static constexpr std::size_t kShortBytes = 14;

  // The 16 bytes of a value, plain so that the reader and the copier can move them freely.
  // An inline String uses its first 14 bytes as text.
  struct Cell {
    union {
      double number;
      std::int64_t integer;
      const char* chars;
      JsonValue* items;
      JsonMember* members;
    };
    std::uint32_t size;      // String bytes, item or member count
    std::uint16_t capacity;  // built container: log2 of the capacity plus 1; 0: exactly size
    std::uint8_t flags;
    std::uint8_t kind;
  };

  // Takes over a cell; whatever it owns is now this value's.
  struct AdoptTag {};
  JsonValue(AdoptTag, const Cell& cell) noexcept : cell_(cell) {}

  static void Release(const Cell& cell) noexcept;
  // A cell that owns a compact copy of the value.
  static Cell CopyOf(const JsonValue& value);
  // Clears what a move took, keeping the kind and the scalars.
  void ForgetStorage() noexcept;
  // Before any change: a value whose storage lies in an arena gets built storage.
  void MakeBuilt();
  void GrowTo(std::size_t count, std::size_t elementBytes);
  std::size_t Capacity() const;

  Cell cell_;
};

class JsonMember {
 public:
  std::string_view Key() const { return key_.Text(); }
  const JsonValue& Value() const { return value_; }
  JsonValue& Value() { return value_; }

 private:
  friend class JsonValue;
  friend class JsonReader;
  friend class JsonStorage;

  JsonMember(JsonValue::AdoptTag tag, const JsonValue::Cell& key, const JsonValue::Cell& value) noexcept
      : key_(tag, key), value_(tag, value) {}
  JsonMember(JsonValue key, JsonValue value) noexcept : key_(std::move(key)), value_(std::move(value)) {}

  JsonValue key_;  // always a String
  JsonValue value_;
};

static_assert(sizeof(JsonValue) == 16 && alignof(JsonValue) == 8);
static_assert(sizeof(JsonMember) == 32);

inline JsonValue::JsonValue(const JsonValue& other) : cell_(CopyOf(other)) {}

inline JsonValue::JsonValue(JsonValue&& other) noexcept : cell_(other.cell_) {
  // Part of an arena cannot be taken from the root that owns it: such a move copies.
  if ((cell_.flags & kInArena) != 0) {
    cell_ = CopyOf(other);
    return;
  }
  other.ForgetStorage();
}

inline void JsonValue::ForgetStorage() noexcept {
  switch (Type()) {
    case JsonType::String:
      cell_.integer = 0;
      cell_.size = 0;
      cell_.capacity = 0;
      cell_.flags = kShort;
      return;
    case JsonType::Array:
    case JsonType::Object:
      cell_.integer = 0;
      cell_.size = 0;
      cell_.capacity = 0;
      cell_.flags = 0;
      return;
    default:
      return;
  }
}

inline double JsonValue::AsNumber() const {
  if (!IsNumber()) return 0.0;
  if ((cell_.flags & kExactInteger) == 0) return cell_.number;
  return (cell_.flags & kNegativeZero) != 0 ? -0.0 : static_cast<double>(cell_.integer);
}

inline std::string_view JsonValue::Text() const {
  if (!IsString()) return {};
  if ((cell_.flags & kShort) != 0) return {reinterpret_cast<const char*>(&cell_), static_cast<std::size_t>(cell_.flags & kShortLength)};
  return {cell_.chars, cell_.size};
}

inline std::span<const JsonValue> JsonValue::Items() const {
  if (!IsArray()) return {};
  return {cell_.items, cell_.size};
}

inline std::span<const JsonMember> JsonValue::Members() const {
  if (!IsObject()) return {};
  return {cell_.members, cell_.size};
}

}  // namespace Korvane
