#pragma once
// The words for an action that cannot read the model or can no longer tell what it changed,
// the "nothing ran" rule of refusals, and the per-command results of a receipt's output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/JsonValue.h"
#include "Foundation/ReasonCodes.h"

namespace Korvane::CadV2 {

struct StepFailure {
  std::string reasonCode = Reason::kInternal;
  std::string message;
  bool documentChanged = false;  // the step's changes are in the document but were not read
};

struct ResultEntry {
  std::string api;
  std::string name;
  bool ok = false;
  std::string response;              // the answer as received, for an answer without a checked response
  std::optional<JsonValue> checked;  // the checked response, written as it is
};

StepFailure FailModelUnreadableBefore(std::int32_t hostError, const std::string& what);
StepFailure FailHierarchyUnreadable(std::int32_t hostError);
StepFailure FailModelUnreadableAfterStep(std::int32_t hostError, int attempts, const std::string& snapshotId);
StepFailure FailModelUnreadableAfterRun(const std::string& what, std::int32_t hostError, int attempts);
StepFailure FailModelUnreadableAfterRollback(const std::string& cause, const std::string& rollbackText,
                                             std::int32_t hostError, int attempts, const std::string& snapshotId);

std::string EnsureNothingRan(const std::string& text);

JsonValue ResultsOutput(const std::vector<ResultEntry>& entries);

}  // namespace Korvane::CadV2
