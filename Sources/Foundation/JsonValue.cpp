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
  v.type_ = JsonType::Bool;
  v.boolean_ = value;
  return v;
}

JsonValue JsonValue::MakeInt(std::int64_t value) {
  JsonValue v;
  v.type_ = JsonType::Number;
  v.number_ = static_cast<double>(value);
  v.isInteger_ = true;
  v.integer_ = value;
  return v;
}

JsonValue JsonValue::MakeNumber(double value) {
  JsonValue v;
  v.type_ = JsonType::Number;
  v.number_ = value;
  // Below 9e15 every whole double converts to int64 exactly and back.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    v.isInteger_ = true;
    v.integer_ = static_cast<std::int64_t>(value);
  }
  return v;
}

JsonValue JsonValue::MakeString(std::string value) {
  JsonValue v;
  v.type_ = JsonType::String;
  v.text_ = std::move(value);
  return v;
}

JsonValue JsonValue::MakeArray() {
  JsonValue v;
  v.type_ = JsonType::Array;
  return v;
}

JsonValue JsonValue::MakeObject() {
  JsonValue v;
  v.type_ = JsonType::Object;
  return v;
}

std::size_t JsonValue::Size() const {
  if (type_ == JsonType::Array) return items_.size();
  if (type_ == JsonType::Object) return members_.size();
  return 0;
}

const JsonValue& JsonValue::ItemOrNull(std::size_t index) const { return index < items_.size() ? items_[index] : SharedNull(); }

const JsonValue* JsonValue::Find(std::string_view key) const {
  if (type_ != JsonType::Object) return nullptr;
  for (const JsonMember& member : members_) {
    if (member.key_ == key) return &member.value_;
  }
  return nullptr;
}

const JsonValue& JsonValue::MemberOrNull(std::string_view name) const {
  const JsonValue* found = Find(name);
  return found != nullptr ? *found : SharedNull();
}

JsonValue* JsonValue::FindMutable(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).Find(key)); }

JsonValue& JsonValue::MutableItem(std::size_t index) { return items_[index]; }

std::span<JsonValue> JsonValue::MutableItems() { return items_; }

std::span<JsonMember> JsonValue::MutableMembers() { return members_; }

JsonValue& JsonValue::Set(std::string key, JsonValue value) {
  if (type_ != JsonType::Object) *this = MakeObject();
  if (JsonValue* existing = FindMutable(key)) {
    *existing = std::move(value);
  } else {
    members_.emplace_back(std::move(key), std::move(value));
  }
  return *this;
}

JsonValue& JsonValue::AddMember(std::string key, JsonValue value) {
  if (type_ != JsonType::Object) *this = MakeObject();
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

JsonValue& JsonValue::Push(JsonValue value) {
  if (type_ != JsonType::Array) *this = MakeArray();
  items_.push_back(std::move(value));
  return items_.back();
}

void JsonValue::Reserve(std::size_t count) {
  if (type_ == JsonType::Array) items_.reserve(count);
  if (type_ == JsonType::Object) members_.reserve(count);
}

bool JsonValue::Erase(std::string_view key) {
  const std::size_t before = members_.size();
  std::erase_if(members_, [&](const JsonMember& member) { return member.key_ == key; });
  return members_.size() != before;
}

bool JsonValue::GetInt64(std::int64_t& out) const {
  if (type_ != JsonType::Number || !isInteger_) return false;
  out = integer_;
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
  switch (type_) {
    case JsonType::Null:
      out += "null";
      return;
    case JsonType::Bool:
      out += boolean_ ? "true" : "false";
      return;
    case JsonType::Number:
      if (isInteger_) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), integer_);
        out.append(buffer, result.ptr);
      } else {
        WriteJsonDouble(number_, out);
      }
      return;
    case JsonType::String:
      WriteJsonString(text_, out);
      return;
    case JsonType::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i != 0) out.push_back(',');
        items_[i].WriteTo(out);
      }
      out.push_back(']');
      return;
    case JsonType::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i != 0) out.push_back(',');
        WriteJsonString(members_[i].key_, out);
        out.push_back(':');
        members_[i].value_.WriteTo(out);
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
