#include "Foundation/JsonValue.h"

#include "Foundation/JsonWrite.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Korvane {

namespace {
const JsonValue& SharedNull() {
  static const JsonValue kNull;  // initialised once, thread-safe, never modified
  return kNull;
}
}  // namespace

JsonValue JsonValue::MakeBool(bool value) {
  JsonValue v;
  v.type = JsonType::Bool;
  v.boolean = value;
  return v;
}

JsonValue JsonValue::MakeInt(std::int64_t value) {
  JsonValue v;
  v.type = JsonType::Number;
  v.number = static_cast<double>(value);
  v.isInteger = true;
  v.integer = value;
  return v;
}

JsonValue JsonValue::MakeNumber(double value) {
  JsonValue v;
  v.type = JsonType::Number;
  v.number = value;
  // Below 9e15 every whole double converts to int64 exactly and back.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    v.isInteger = true;
    v.integer = static_cast<std::int64_t>(value);
  }
  return v;
}

JsonValue JsonValue::MakeString(std::string value) {
  JsonValue v;
  v.type = JsonType::String;
  v.text = std::move(value);
  return v;
}

JsonValue JsonValue::MakeArray() {
  JsonValue v;
  v.type = JsonType::Array;
  return v;
}

JsonValue JsonValue::MakeObject() {
  JsonValue v;
  v.type = JsonType::Object;
  return v;
}

std::size_t JsonValue::Size() const {
  if (type == JsonType::Array) return items.size();
  if (type == JsonType::Object) return members.size();
  return 0;
}

const JsonValue& JsonValue::ItemOrNull(std::size_t index) const { return index < items.size() ? items[index] : SharedNull(); }

const JsonValue* JsonValue::Find(std::string_view key) const {
  if (type != JsonType::Object) return nullptr;
  for (const JsonMember& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

const JsonValue& JsonValue::MemberOrNull(std::string_view name) const {
  const JsonValue* found = Find(name);
  return found != nullptr ? *found : SharedNull();
}

JsonValue* JsonValue::FindMutable(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).Find(key)); }

JsonValue& JsonValue::MutableItem(std::size_t index) { return items[index]; }

std::span<JsonValue> JsonValue::MutableItems() { return items; }

std::span<JsonMember> JsonValue::MutableMembers() { return members; }

JsonValue& JsonValue::Set(std::string key, JsonValue value) {
  if (type != JsonType::Object) *this = MakeObject();
  if (JsonValue* existing = FindMutable(key)) {
    *existing = std::move(value);
  } else {
    members.emplace_back(std::move(key), std::move(value));
  }
  return *this;
}

JsonValue& JsonValue::AddMember(std::string key, JsonValue value) {
  if (type != JsonType::Object) *this = MakeObject();
  members.emplace_back(std::move(key), std::move(value));
  return *this;
}

JsonValue& JsonValue::Push(JsonValue value) {
  if (type != JsonType::Array) *this = MakeArray();
  items.push_back(std::move(value));
  return items.back();
}

void JsonValue::Reserve(std::size_t count) {
  if (type == JsonType::Array) items.reserve(count);
  if (type == JsonType::Object) members.reserve(count);
}

bool JsonValue::Erase(std::string_view key) {
  const std::size_t before = members.size();
  std::erase_if(members, [&](const JsonMember& member) { return member.key == key; });
  return members.size() != before;
}

bool JsonValue::GetInt64(std::int64_t& out) const {
  if (type != JsonType::Number || !isInteger) return false;
  out = integer;
  return true;
}

bool JsonValue::GetInt32(std::int32_t& out) const {
  std::int64_t value = 0;
  if (!GetInt64(value)) return false;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

void JsonValue::WriteTo(std::string& out) const {
  switch (type) {
    case JsonType::Null:
      out += "null";
      return;
    case JsonType::Bool:
      out += boolean ? "true" : "false";
      return;
    case JsonType::Number:
      if (isInteger) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), integer);
        out.append(buffer, result.ptr);
      } else {
        WriteJsonDouble(number, out);
      }
      return;
    case JsonType::String:
      WriteJsonString(text, out);
      return;
    case JsonType::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out.push_back(',');
        items[i].WriteTo(out);
      }
      out.push_back(']');
      return;
    case JsonType::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 0) out.push_back(',');
        WriteJsonString(members[i].key, out);
        out.push_back(':');
        members[i].value.WriteTo(out);
      }
      out.push_back('}');
      return;
  }
}

std::string JsonValue::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

}  // namespace Korvane
