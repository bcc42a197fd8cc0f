/*
 * Builds the failure records and the results object that describe how an action ended. The Fail
 * functions put their facts into one message and pass it to Internal, which keeps the default
 * reason code and sets only the message and documentChanged. That flag follows what is known at
 * the time: failures before a run give false, an unreadable model after a step or a rollback gives
 * true. ResultsOutput stands apart from them and turns per-command entries into JSON.
 */
#include "Engine/StepOutcome.h"

#include "Foundation/ParseJson.h"
#include "Foundation/Utf16.h"

namespace Korvane::CadV2 {
namespace {

std::string Advice(const std::string& snapshotId) {
  if (snapshotId.empty()) return "check the model";
  return "restore snapshot " + snapshotId + " to return to before the action, or check the model";
}

StepFailure Internal(std::string message, bool documentChanged) {
  StepFailure failure;
  failure.message = std::move(message);
  failure.documentChanged = documentChanged;
  return failure;
}

// An answer as received: its JSON when it reads as JSON, else its text, cut.
JsonValue AnswerValue(const std::string& answer) {
  JsonParseResult parsed = ParseJson(answer, 64, false);
  if (parsed.ok) return std::move(parsed.value);
  // Text that is not JSON still reaches the receipt as a string, cut by CutText with 2000; an
  // empty answer gives a default JsonValue instead of an empty string.
  if (!answer.empty()) return JsonValue::MakeString(CutText(answer, 2000));
  return JsonValue();
}

}  // namespace

StepFailure FailModelUnreadableBefore(std::int32_t hostError, const std::string& what) {
  return Internal("the model could not be read before " + what + " (ARCHICAD error " + std::to_string(hostError) +
                      "); nothing ran",
                  false);
}

StepFailure FailHierarchyUnreadable(std::int32_t hostError) {
  return Internal("the model's element hierarchy could not be read before the step (ARCHICAD error " +
                      std::to_string(hostError) + "); nothing ran",
                  false);
}

StepFailure FailModelUnreadableAfterStep(std::int32_t hostError, int attempts, const std::string& snapshotId) {
  return Internal("the model could not be read after the step (ARCHICAD error " + std::to_string(hostError) + ", " +
                      std::to_string(attempts) +
                      " attempt(s)), so what the step changed is unknown and nothing was rolled back; " +
                      Advice(snapshotId),
                  true);
}

StepFailure FailModelUnreadableAfterRun(const std::string& what, std::int32_t hostError, int attempts) {
  // documentChanged is false although the run may have changed something. The message alone
  // carries that doubt, so false here is no proof of an untouched document.
  return Internal("the " + what + " ran but the model could not be read afterwards (ARCHICAD error " +
                      std::to_string(hostError) + ", " + std::to_string(attempts) +
                      " attempt(s)), so whether it changed the document is unknown; check the model",
                  false);
}

StepFailure FailModelUnreadableAfterRollback(const std::string& cause, const std::string& rollbackText,
                                             std::int32_t hostError, int attempts, const std::string& snapshotId) {
  return Internal(cause + "; " + rollbackText +
                      "; the rollback ran but the model could not be read afterwards (ARCHICAD error " +
                      std::to_string(hostError) + ", " + std::to_string(attempts) +
                      " attempt(s)), so what is left of the step is unknown; " + Advice(snapshotId),
                  true);
}

std::string EnsureNothingRan(const std::string& text) {
  // The phrase has 11 characters, so shorter text cannot hold it. Text that has it anywhere comes
  // back as it is, so a second call adds nothing: "x" becomes "x; nothing ran" and then stays so.
  if (text.size() >= 11 && text.find("nothing ran") != std::string::npos) return text;
  if (text.empty()) return "nothing ran";
  return text + "; nothing ran";
}

JsonValue ResultsOutput(const std::vector<ResultEntry>& entries) {
  JsonValue results = JsonValue::MakeArray();
  for (const ResultEntry& entry : entries) {
    JsonValue item = JsonValue::MakeObject();
    item.Set("api", JsonValue::MakeString(entry.api));
    item.Set("name", JsonValue::MakeString(entry.name));
    item.Set("ok", JsonValue::MakeBool(entry.ok));
    // A checked response wins over the raw answer even when both are set; response is parsed only
    // when there is none.
    item.Set("response", entry.checked ? *entry.checked : AnswerValue(entry.response));
    results.Push(std::move(item));
  }
  JsonValue output = JsonValue::MakeObject();
  output.Set("results", std::move(results));
  return output;
}

}  // namespace Korvane::CadV2
