/*
 * Checks a JSON value against a schema by walking both together, and describes the first broken
 * rule as text. Check starts the recursion in CheckAt, which follows a reference, then tests type,
 * enum and oneOf, then the rules for the value's own kind. It calls itself for alternatives, items
 * and members with a greater depth and, for items and members, a longer path. The order of the
 * tests decides which failure is reported. Compiled patterns are shared by all checkers behind a
 * lock.
 */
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

// Numbers compare by value, so 1 equals 1.0; everything else compares by its written JSON text.
bool SameJson(const JsonValue& a, const JsonValue& b) {
  if (a.IsNumber() && b.IsNumber()) return a.AsNumber() == b.AsNumber();
  return a.ToString() == b.ToString();
}

bool IsInteger(const JsonValue& v) {
  return v.IsNumber() && (v.IsInteger() || (std::isfinite(v.AsNumber()) && std::floor(v.AsNumber()) == v.AsNumber()));
}

bool HasType(const JsonValue& value, std::string_view type) {
  if (type == "object") return value.IsObject();
  if (type == "array") return value.IsArray();
  if (type == "string") return value.IsString();
  if (type == "number") return value.IsNumber();
  if (type == "integer") return IsInteger(value);
  if (type == "boolean") return value.IsBool();
  if (type == "null") return value.IsNull();
  // An unknown type name matches nothing, so a misspelt type rejects values instead of letting
  // them through.
  return false;
}

// Counts the bytes that are not UTF-8 continuation bytes, so the two bytes C3 A9 make one
// character and minLength measures characters, not bytes.
std::size_t CodePoints(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  // The schemas' patterns are anchored ECMAScript expressions; the few there are are
  // compiled once each.
  static std::mutex mutex;
  // A pattern that does not compile is stored as an empty optional, so it is tried once and from
  // then on matches no text. The lock stays held during the search too.
  static std::map<std::string, std::optional<std::regex>, std::less<>> compiled;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = compiled.find(pattern);
  if (it == compiled.end()) {
    std::optional<std::regex> expression;
    try {
      expression.emplace(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    } catch (const std::regex_error&) {
    }
    it = compiled.emplace(std::string(pattern), std::move(expression)).first;
  }
  return it->second && std::regex_search(text.begin(), text.end(), *it->second);
}

bool IsUuid(std::string_view text) {
  static const std::regex uuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(text.begin(), text.end(), uuid);
}

}  // namespace

std::string JsonSchemaCheck::Check(const JsonValue& schema, const JsonValue& value) const {
  return CheckAt(schema, value, "$", 0);
}

std::string JsonSchemaCheck::CheckAt(const JsonValue& schema, const JsonValue& value, const std::string& path,
                                     int depth) const {
  // A definition that keeps referring to itself ends here as a failure instead of exhausting the
  // stack.
  if (depth > kMaxDepth) return path + ": the schema nests too deeply";
  if (schema.IsBool()) return schema.AsBool() ? "" : path + ": no value is allowed here";
  if (!schema.IsObject()) return "";

  // A reference does not end the check: once its target accepts the value, the keywords beside it
  // apply as well. The name after "#/" is looked up as one member, so "#/A/B" asks for a member
  // called "A/B".
  if (const JsonValue* ref = schema.Find("$ref")) {
    if (!ref->IsString() || ref->Text().rfind("#/", 0) != 0 || definitions_ == nullptr) {
      return path + ": unresolvable reference";
    }
    const JsonValue* target = definitions_->Find(ref->Text().substr(2));
    if (target == nullptr) return path + ": unknown reference " + std::string(ref->Text());
    std::string failure = CheckAt(*target, value, path, depth + 1);
    if (!failure.empty()) return failure;
  }

  if (const JsonValue* type = schema.Find("type")) {
    bool matches = false;
    if (type->IsString()) {
      matches = HasType(value, type->Text());
    } else if (type->IsArray()) {
      for (const JsonValue& t : type->Items()) matches = matches || (t.IsString() && HasType(value, t.Text()));
    }
    if (!matches) return path + ": expected " + type->ToString();
  }

  if (const JsonValue* options = schema.Find("enum")) {
    bool found = false;
    for (const JsonValue& option : options->Items()) found = found || SameJson(option, value);
    if (!found) return path + ": " + value.ToString() + " is not one of " + options->ToString();
  }

  // Each alternative is tried even after a match, because a second match is a failure too. With
  // the alternatives integer and number, 3.5 matches one and passes, while 3 matches both and is
  // refused.
  if (const JsonValue* oneOf = schema.Find("oneOf")) {
    int matched = 0;
    std::string firstFailure;
    for (const JsonValue& option : oneOf->Items()) {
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

  // From here on, keywords apply only to values of their own kind: a string is not held to
  // minimum, and only type or another rule can refuse it.
  if (value.IsNumber()) {
    if (const JsonValue* minimum = schema.Find("minimum"); minimum && minimum->IsNumber()) {
      if (value.AsNumber() < minimum->AsNumber()) return path + ": below the minimum " + minimum->ToString();
    }
    // With a limit of 0, the value 0 passes minimum but fails this test.
    if (const JsonValue* minimum = schema.Find("exclusiveMinimum"); minimum && minimum->IsNumber()) {
      if (value.AsNumber() <= minimum->AsNumber()) return path + ": not above " + minimum->ToString();
    }
  }

  if (value.IsString()) {
    if (const JsonValue* minLength = schema.Find("minLength"); minLength && minLength->IsNumber()) {
      if (static_cast<double>(CodePoints(value.Text())) < minLength->AsNumber()) return path + ": too short";
    }
    if (const JsonValue* pattern = schema.Find("pattern"); pattern && pattern->IsString()) {
      if (!MatchesPattern(pattern->Text(), value.Text())) return path + ": does not match " + std::string(pattern->Text());
    }
    if (const JsonValue* format = schema.Find("format"); format && format->IsString()) {
      if (format->Text() == "uuid" && !IsUuid(value.Text())) return path + ": not a uuid";
    }
  }

  if (value.IsArray()) {
    const double count = static_cast<double>(value.Items().size());
    if (const JsonValue* minItems = schema.Find("minItems"); minItems && minItems->IsNumber()) {
      if (count < minItems->AsNumber()) return path + ": fewer than " + minItems->ToString() + " items";
    }
    if (const JsonValue* maxItems = schema.Find("maxItems"); maxItems && maxItems->IsNumber()) {
      if (count > maxItems->AsNumber()) return path + ": more than " + maxItems->ToString() + " items";
    }
    if (const JsonValue* items = schema.Find("items")) {
      // The index goes into the path, so a failure deep inside reads like "$.walls[2].id: not a
      // uuid".
      for (std::size_t i = 0; i < value.Items().size(); ++i) {
        std::string failure = CheckAt(*items, value.Items()[i], path + "[" + std::to_string(i) + "]", depth + 1);
        if (!failure.empty()) return failure;
      }
    }
  }

  if (value.IsObject()) {
    if (const JsonValue* required = schema.Find("required")) {
      for (const JsonValue& name : required->Items()) {
        if (name.IsString() && value.Find(name.Text()) == nullptr) {
          return path + ": the member " + std::string(name.Text()) + " is required";
        }
      }
    }
    const JsonValue* properties = schema.Find("properties");
    const JsonValue* additional = schema.Find("additionalProperties");
    // A member listed in properties is checked against that schema alone. Any other meets
    // additionalProperties: false refuses it by name, a schema is applied to it, and without the
    // keyword it passes unchecked.
    for (const Korvane::JsonMember& member : value.Members()) {
      const std::string key(member.Key());
      const JsonValue* property = properties ? properties->Find(key) : nullptr;
      if (property != nullptr) {
        std::string failure = CheckAt(*property, member.Value(), path + "." + key, depth + 1);
        if (!failure.empty()) return failure;
      } else if (additional != nullptr) {
        std::string failure = additional->IsBool() && !additional->AsBool()
                                  ? path + ": the member " + key + " is not allowed"
                                  : CheckAt(*additional, member.Value(), path + "." + key, depth + 1);
        if (!failure.empty()) return failure;
      }
    }
  }
  return "";
}

}  // namespace HostSim
