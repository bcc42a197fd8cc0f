#pragma once
// Tapir's published command schemas, read once from the two definition files kept with
// the simulated host: each command's input and output schema, and the common definitions
// their "#/Name" references point into.
//
// ModifyTexts and ModifyLabels are not in the published files. Their shapes here are
// invented after their siblings: items under "textsWithDetails" and "labelsWithDetails",
// each with an "elementId", answered with one execution result per item. Their schemas
// are marked unpublished; every other schema is the published one, unchanged.

#include "Foundation/JsonValue.h"

#include <map>
#include <string>

namespace HostSim {

struct TapirCommandSchema {
  std::string name;
  std::string group;
  Korvane::JsonValue input;   // null: the command takes no parameters
  Korvane::JsonValue output;
  bool published = true;  // false: a shape of our own (see above)
};

class TapirSchemas {
 public:
  // The files in the folder the build names; loaded on first use.
  static const TapirSchemas& Published();
  static TapirSchemas Load(const std::string& folder);

  bool ok = false;
  std::string error;

  const TapirCommandSchema* Find(const std::string& name) const;
  const Korvane::JsonValue& Definitions() const { return definitions_; }
  const std::map<std::string, TapirCommandSchema>& Commands() const { return commands_; }

  // Empty when the parameters (absent: an empty object) fit the command's input schema.
  std::string CheckInput(const std::string& name, const Korvane::JsonValue* parameters) const;
  // Empty when the answer fits the command's output schema.
  std::string CheckOutput(const std::string& name, const Korvane::JsonValue& response) const;

 private:
  Korvane::JsonValue definitions_;
  std::map<std::string, TapirCommandSchema> commands_;
};

}  // namespace HostSim
