#pragma once
// Judges one host-command answer: the host code, the JSON shape, Tapir's success flags at each
// level, the per-item results, the ids it returns, and for the step's write the answer held
// against the models read before and after the run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/ModelSnapshot.h"
#include "Foundation/JsonValue.h"
#include "Foundation/ReasonCodes.h"

namespace Korvane::CadV2 {

struct AnswerCheckContext {
  std::string name;
  std::string effect = "read";  // "create", "attributes", "change", "delete", "items" or "read"
  std::int32_t expectedItems = -1;
  std::vector<std::string> ids;
  const ModelSnapshot* before = nullptr;  // both null: no model checks
  const ModelSnapshot* after = nullptr;
};

struct [[nodiscard]] AnswerCheck {
  bool ok = false;
  std::string reasonCode = Reason::kRuntimeError;
  std::string message;
  bool partlyApplied = false;
  std::vector<std::string> createdIds;
  std::vector<std::string> notes;  // at most 20
  std::optional<JsonValue> response;
};

AnswerCheck CheckTapirAnswer(std::int32_t hostError, const std::string& answer, const AnswerCheckContext& context);

std::string ErrorCodeText(const JsonValue& value);

void AddCheckNote(AnswerCheck& check, const std::string& note);

}  // namespace Korvane::CadV2
