#include "HostSim/Tapir/JsonSchemaCheck.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <regex>

namespace HostSim {
namespace {

using Korvane::JsonType;
using Korvane::JsonValue;

// References nest with the value; this bounds a schema that refers to itself.
constexpr int kMaxDepth = 128;

bool SameJson(const JsonValue& a, const JsonValue& b) {
  if (a.type == JsonType::Number && b.type == JsonType::Number) return a.number == b.number;
  return a.ToString() == b.ToString();
}

bool IsInteger(const JsonValue& v) {
  return v.type == JsonType::Number && (v.isInteger || (std::isfinite(v.number) && std::floor(v.number) == v.number));
}

bool HasType(const JsonValue& value, const std::string& type) {
  if (type == "object") return value.type == JsonType::Object;
  if (type == "array") return value.type == JsonType::Array;
  if (type == "string") return value.type == JsonType::String;
  if (type == "number") return value.type == JsonType::Number;
  if (type == "integer") return IsInteger(value);
  if (type == "boolean") return value.type == JsonType::Bool;
  if (type == "null") return value.type == JsonType::Null;
  return false;
}

std::size_t CodePoints(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool MatchesPattern(const std::string& pattern, const std::string& text) {
  // The schemas' patterns are anchored ECMAScript expressions; the few there are are
  // compiled once each.
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::regex>> compiled;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = compiled.find(pattern);
  if (it == compiled.end()) {
    std::optional<std::regex> expression;
    try {
      expression.emplace(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
    }
    it = compiled.emplace(pattern, std::move(expression)).first;
  }
  return it->second && std::regex_search(text, *it->second);
}

bool IsUuid(const std::string& text) {
  static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text, uuid);
}

}  // namespace

std::string JsonSchemaCheck::Check(const JsonValue& schema, const JsonValue& value) const {
  return CheckAt(schema, value, "$", 0);
}

std::string JsonSchemaCheck::CheckAt(const JsonValue& schema, const JsonValue& value, const std::string& path,
                                     int depth) const {
  if (depth > kMaxDepth) return path + ": the schema nests too deeply";
  if (schema.type == JsonType::Bool) return schema.boolean ? "" : path + ": no value is allowed here";
  if (schema.type != JsonType::Object) return "";

  if (const JsonValue* ref = schema.Find("$ref")) {
    if (ref->type != JsonType::String || ref->text.rfind("#/", 0) != 0 || definitions_ == nullptr) {
      return path + ": unresolvable reference";
    }
    const JsonValue* target = definitions_->Find(std::string_view(ref->text).substr(2));
    if (target == nullptr) return path + ": unknown reference " + ref->text;
    std::string failure = CheckAt(*target, value, path, depth + 1);
    if (!failure.empty()) return failure;
  }

  if (const JsonValue* type = schema.Find("type")) {
    bool matches = false;
    if (type->type == JsonType::String) {
      matches = HasType(value, type->text);
    } else if (type->type == JsonType::Array) {
      for (const JsonValue& t : type->items) matches = matches || (t.type == JsonType::String && HasType(value, t.text));
    }
    if (!matches) return path + ": expected " + type->ToString();
  }

  if (const JsonValue* options = schema.Find("enum")) {
    bool found = false;
    for (const JsonValue& option : options->items) found = found || SameJson(option, value);
    if (!found) return path + ": " + value.ToString() + " is not one of " + options->ToString();
  }

  if (const JsonValue* oneOf = schema.Find("oneOf")) {
    int matched = 0;
    std::string firstFailure;
    for (const JsonValue& option : oneOf->items) {
      std::string failure = CheckAt(option, value, path, depth + 1);
      if (failure.empty()) {
        ++matched;
      } else if (firstFailure.empty()) {
        firstFailure = failure;
      }
    }
    if (matched == 0) return path + ": matches none of oneOf (first: " + firstFailure + ")";
    if (matched > 1) return path + ": matches " + std::to_string(matched) + " of oneOf, not exactly one";
  }

  if (value.type == JsonType::Number) {
    if (const JsonValue* minimum = schema.Find("minimum"); minimum && minimum->type == JsonType::Number) {
      if (value.number < minimum->number) return path + ": below the minimum " + minimum->ToString();
    }
    if (const JsonValue* minimum = schema.Find("exclusiveMinimum"); minimum && minimum->type == JsonType::Number) {
      if (value.number <= minimum->number) return path + ": not above " + minimum->ToString();
    }
  }

  if (value.type == JsonType::String) {
    if (const JsonValue* minLength = schema.Find("minLength"); minLength && minLength->type == JsonType::Number) {
      if (static_cast<double>(CodePoints(value.text)) < minLength->number) return path + ": too short";
    }
    if (const JsonValue* pattern = schema.Find("pattern"); pattern && pattern->type == JsonType::String) {
      if (!MatchesPattern(pattern->text, value.text)) return path + ": does not match " + pattern->text;
    }
    if (const JsonValue* format = schema.Find("format"); format && format->type == JsonType::String) {
      if (format->text == "uuid" && !IsUuid(value.text)) return path + ": not a uuid";
    }
  }

  if (value.type == JsonType::Array) {
    const double count = static_cast<double>(value.items.size());
    if (const JsonValue* minItems = schema.Find("minItems"); minItems && minItems->type == JsonType::Number) {
      if (count < minItems->number) return path + ": fewer than " + minItems->ToString() + " items";
    }
    if (const JsonValue* maxItems = schema.Find("maxItems"); maxItems && maxItems->type == JsonType::Number) {
      if (count > maxItems->number) return path + ": more than " + maxItems->ToString() + " items";
    }
    if (const JsonValue* items = schema.Find("items")) {
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        std::string failure = CheckAt(*items, value.items[i], path + "[" + std::to_string(i) + "]", depth + 1);
        if (!failure.empty()) return failure;
      }
    }
  }

  if (value.type == JsonType::Object) {
    if (const JsonValue* required = schema.Find("required")) {
      for (const JsonValue& name : required->items) {
        if (name.type == JsonType::String && value.Find(name.text) == nullptr) {
          return path + ": the member " + name.text + " is required";
        }
      }
    }
    const JsonValue* properties = schema.Find("properties");
    const JsonValue* additional = schema.Find("additionalProperties");
    for (const Korvane::JsonMember& member : value.members) {
      const JsonValue* property = properties ? properties->Find(member.key) : nullptr;
      if (property != nullptr) {
        std::string failure = CheckAt(*property, member.value, path + "." + member.key, depth + 1);
        if (!failure.empty()) return failure;
      } else if (additional != nullptr) {
        std::string failure = additional->type == JsonType::Bool && !additional->boolean
                                  ? path + ": the member " + member.key + " is not allowed"
                                  : CheckAt(*additional, member.value, path + "." + member.key, depth + 1);
        if (!failure.empty()) return failure;
      }
    }
  }
  return "";
}

}  // namespace HostSim
