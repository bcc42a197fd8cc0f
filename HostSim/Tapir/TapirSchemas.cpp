/*
 * Builds a table of command schemas from two JSON files and checks command parameters and answers
 * against it. Load reads the common definitions first and the commands second, then adds built-in
 * shapes for names the files left free. The ok flag is set as the last step, so a load that
 * returns early leaves it false with the reason in error. The checks look a name up in the table
 * and hand the schema they find, together with the common definitions, to the checker.
 */
#include "HostSim/Tapir/TapirSchemas.h"

#include "Foundation/ParseJson.h"
#include "HostSim/Project/ProjectFile.h"
#include "HostSim/Tapir/JsonSchemaCheck.h"

#ifndef KORVANE_TAPIR_SCHEMA_DIR
#define KORVANE_TAPIR_SCHEMA_DIR "HostSim/Tapir/Schemas"
#endif

namespace HostSim {
namespace {

using Korvane::JsonType;
using Korvane::JsonValue;

constexpr int kSchemaNesting = 64;

// out is assigned only after a successful parse, so a failure leaves it as it was and puts the
// path into error.
bool ReadJson(const std::string& path, JsonValue& out, std::string& error) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  Korvane::JsonParseResult parsed = Korvane::ParseJson(bytes, kSchemaNesting, false);
  if (!parsed.ok) {
    error = path + ": " + parsed.error;
    return false;
  }
  out = std::move(parsed.value);
  return true;
}

// Returns the value without looking at the parse's ok flag, so the text must be valid JSON.
JsonValue ParseConstant(const char* text) {
  return Korvane::ParseJson(text, kSchemaNesting, false).value;
}

// The invented shapes of the two unpublished commands; the answer is one execution result
// per item, as the other Modify... commands answer.
constexpr const char* kExecutionResultsOutput =
    R"({"type":"object","properties":{"executionResults":{"$ref":"#/ExecutionResults"}},)"
    R"("additionalProperties":false,"required":["executionResults"]})";

constexpr const char* kModifyTextsInput =
    R"({"type":"object","properties":{"textsWithDetails":{"type":"array","items":{"type":"object","properties":{)"
    R"("elementId":{"$ref":"#/ElementId"},"content":{"type":"string"},"position":{"$ref":"#/Coordinate2D"},)"
    R"("angle":{"type":"number"}},"additionalProperties":false,"required":["elementId"]}}},)"
    R"("additionalProperties":false,"required":["textsWithDetails"]})";

constexpr const char* kModifyLabelsInput =
    R"({"type":"object","properties":{"labelsWithDetails":{"type":"array","items":{"type":"object","properties":{)"
    R"("elementId":{"$ref":"#/ElementId"},"begCoordinate":{"$ref":"#/Coordinate2D"},)"
    R"("midCoordinate":{"$ref":"#/Coordinate2D"},"endCoordinate":{"$ref":"#/Coordinate2D"},)"
    R"("hasLeaderLine":{"type":"boolean"}},"additionalProperties":false,"required":["elementId"]}}},)"
    R"("additionalProperties":false,"required":["labelsWithDetails"]})";

}  // namespace

TapirSchemas TapirSchemas::Load(const std::string& folder) {
  TapirSchemas schemas;
  JsonValue commands;
  // The || stops at the first failure, so error names the first file that failed and the second is
  // then not opened.
  if (!ReadJson(folder + "/common-schema-definitions.json", schemas.definitions_, schemas.error) ||
      !ReadJson(folder + "/command-definitions.json", commands, schemas.error)) {
    return schemas;
  }
  if (!schemas.definitions_.IsObject() || !commands.IsArray()) {
    schemas.error = "the definition files have an unexpected shape";
    return schemas;
  }
  for (const JsonValue& group : commands.Items()) {
    const JsonValue* list = group.Find("commands");
    if (list == nullptr) continue;
    for (const JsonValue& command : list->Items()) {
      const JsonValue* name = command.Find("name");
      // An entry without a string name could not be looked up, so it is passed over without
      // failing the load.
      if (name == nullptr || !name->IsString()) continue;
      TapirCommandSchema schema;
      schema.name = name->Text();
      schema.group = group.MemberOrNull("name").Text();
      schema.input = command.MemberOrNull("inputScheme");
      schema.output = command.MemberOrNull("outputScheme");
      // Assigning through the index replaces an earlier entry, so a name that occurs twice keeps
      // its last schema. std::move is only a cast, so schema.name is still intact when the index
      // reads it.
      schemas.commands_[schema.name] = std::move(schema);
    }
  }
  for (const auto& [name, input] :
       {std::pair{"ModifyTexts", kModifyTextsInput}, std::pair{"ModifyLabels", kModifyLabelsInput}}) {
    // A published schema of the same name wins over the invented one.
    schemas.commands_.emplace(name, TapirCommandSchema{name, "Element Commands", ParseConstant(input),
                                                       ParseConstant(kExecutionResultsOutput), false});
  }
  schemas.ok = true;
  return schemas;
}

const TapirSchemas& TapirSchemas::Published() {
  // The static is initialised once, even when threads race for the first call. A failed load is
  // kept too: later calls get the same object with ok false, and the files are not read again.
  static const TapirSchemas schemas = Load(KORVANE_TAPIR_SCHEMA_DIR);
  return schemas;
}

const TapirCommandSchema* TapirSchemas::Find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::string TapirSchemas::CheckInput(const std::string& name, const JsonValue* parameters) const {
  const TapirCommandSchema* schema = Find(name);
  if (schema == nullptr) return "no schema for " + name;
  static const JsonValue kEmpty = JsonValue::MakeObject();
  const JsonValue& value = parameters != nullptr ? *parameters : kEmpty;
  // A null pointer and {} both give an empty string here, while {"a":1} or an array gives the
  // message.
  if (schema->input.IsNull()) {
    // A command without parameters takes an empty object or none.
    if (!value.IsObject() || !value.Members().empty()) return "$: the command takes no parameters";
    return "";
  }
  return JsonSchemaCheck(&definitions_).Check(schema->input, value);
}

std::string TapirSchemas::CheckOutput(const std::string& name, const JsonValue& response) const {
  const TapirCommandSchema* schema = Find(name);
  if (schema == nullptr) return "no schema for " + name;
  return JsonSchemaCheck(&definitions_).Check(schema->output, response);
}

}  // namespace HostSim
