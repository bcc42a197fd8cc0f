#pragma once
// A JSON Schema checker over the subset Tapir's published schemas use: type, properties,
// required, additionalProperties (false), items, enum, oneOf, minItems, maxItems,
// minimum, exclusiveMinimum, minLength, pattern, format "uuid", and "$ref" to "#/Name"
// in one definitions object. Other keywords (description, version, ...) are ignored.

#include "Foundation/JsonValue.h"

#include <string>

namespace HostSim {

class JsonSchemaCheck {
 public:
  // definitions: the object "#/Name" references resolve in (may be null: no references).
  explicit JsonSchemaCheck(const Korvane::JsonValue* definitions) : definitions_(definitions) {}

  // Empty when the value conforms; otherwise the first failure, "<path>: <why>", the
  // path written from "$" with ".member" and "[index]".
  std::string Check(const Korvane::JsonValue& schema, const Korvane::JsonValue& value) const;

 private:
  std::string CheckAt(const Korvane::JsonValue& schema, const Korvane::JsonValue& value, const std::string& path,
                      int depth) const;
  const Korvane::JsonValue* definitions_;
};

}  // namespace HostSim
