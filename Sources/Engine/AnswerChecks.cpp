/*
 * Turns a host code and the JSON text answered for one command into a verdict. A broken shape or
 * an explicit error ends the check at once through Fail, while failed items and contradictions
 * with the models are gathered as notes. The stages build on each other: the wrapper is opened,
 * top-level flags are read, items are counted, and then the ids are held against the before and
 * after models. An answer that reaches the end is ok only if no note was made.
 */
#include "Engine/AnswerChecks.h"

#include "Engine/ModelDiff.h"
#include "Foundation/ParseJson.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/GuidText.h"

#include <string_view>

namespace Korvane::CadV2 {
namespace {

// A list that reaches this size is reported with a "+" after the count, since later notes may have
// been dropped.
constexpr std::size_t kNotesMax = 20;

// Tapir answers these with one execution result for the whole list rather than one per item.
constexpr std::string_view kOneResultCommands[] = {"DeleteElements"};

bool AnswersOneResult(std::string_view name) {
  for (std::string_view command : kOneResultCommands) {
    if (command == name) return true;
  }
  return false;
}

// Takes the check as gathered so far, so a failed answer still carries its response, notes and
// created ids.
AnswerCheck Fail(AnswerCheck check, std::string message) {
  check.ok = false;
  check.reasonCode = Reason::kRuntimeError;
  check.message = std::move(message);
  return check;
}

std::string TextOrJson(const JsonValue& value) {
  return value.IsString() ? std::string(value.Text()) : value.ToString();
}

bool In(const ModelSnapshot& model, const std::string& id) { return model.stamps.find(id) != model.stamps.end(); }

// The "error" member of an item, worded, or the fallback when it has none.
std::string ItemErrorText(const JsonValue& item, const char* fallback) {
  const JsonValue* error = item.Find("error");
  return error != nullptr ? ErrorCodeText(*error) : std::string(fallback);
}

}  // namespace

// An object with code 5 and message "locked" becomes "code 5: locked"; with only one of the two,
// just that part is worded, and with neither the whole object is shown.
std::string ErrorCodeText(const JsonValue& value) {
  if (value.IsObject()) {
    const JsonValue* code = value.Find("code");
    const JsonValue* message = value.Find("message");
    if (code == nullptr && message == nullptr) return value.ToString();
    std::string text;
    if (code != nullptr) text += "code " + TextOrJson(*code);
    if (code != nullptr && message != nullptr) text += ": ";
    if (message != nullptr) text += TextOrJson(*message);
    return text;
  }
  return TextOrJson(value);
}

// A note past the limit is dropped silently, which is why partlyApplied is decided from the item
// counters and not from the notes.
void AddCheckNote(AnswerCheck& check, const std::string& note) {
  if (check.notes.size() < kNotesMax) check.notes.push_back(CutText(note, 300));
}

AnswerCheck CheckTapirAnswer(std::int32_t hostError, const std::string& answer, const AnswerCheckContext& context) {
  AnswerCheck check;
  const std::string& name = context.name;

  if (hostError != 0) return Fail(std::move(check), name + ": ARCHICAD answered error " + std::to_string(hostError));

  JsonParseResult parsed = ParseJson(answer, 64, false);
  if (!parsed.ok || !parsed.value.IsObject()) {
    std::string why = parsed.ok ? std::string() : CutText(parsed.error, 120);
    return Fail(std::move(check), name + ": the answer is not a JSON object (" + why + ")");
  }
  JsonValue& root = parsed.value;

  // The JSON interface wraps Tapir's own answer; judge the innermost object Tapir filled.
  const JsonValue* n = &root;
  // The "succeeded" member marks the wrapper; without it root itself is judged. Anything but a
  // boolean true counts as a refusal.
  if (const JsonValue* succeeded = root.Find("succeeded")) {
    if (!succeeded->IsBool() || !succeeded->AsBool()) {
      const JsonValue* error = root.Find("error");
      return Fail(std::move(check), name + ": the JSON API refused the command (" +
                                        (error != nullptr ? ErrorCodeText(*error) : std::string("no error given")) + ")");
    }
    const JsonValue* result = root.Find("result");
    // With addOnCommandResponse inside result, n ends on that inner value; without it, on result.
    // If result is absent or not an object, n stays on root.
    if (result != nullptr && result->IsObject()) {
      const JsonValue* inner = result->Find("addOnCommandResponse");
      n = inner != nullptr ? inner : result;
    }
  }
  if (!n->IsObject()) return Fail(std::move(check), name + ": Tapir's response is not an object");
  // The whole parse moves as it is; a part of it is copied out compactly.
  if (n == &root) {
    check.response = std::move(root);
  } else {
    check.response = *n;
  }
  // From here on the answer is read through check.response, because root may have been moved from
  // and n would then point at the emptied value.
  const JsonValue& response = *check.response;

  const JsonValue* error = response.Find("error");
  // An "error" member that is null counts as no error.
  if (error != nullptr && !error->IsNull()) {
    return Fail(std::move(check), name + ": Tapir reported an error (" + ErrorCodeText(*error) + ")");
  }
  const JsonValue* success = response.Find("success");
  // Only an explicit false fails here; an absent or non-boolean success goes on to the item
  // checks.
  if (success != nullptr && success->IsBool() && !success->AsBool()) {
    return Fail(std::move(check), name + ": Tapir reported success:false");
  }

  std::int64_t succeededItems = 0;
  std::int64_t failedItems = 0;
  // -1 means no per-item result was found, unlike 0, which is an empty list that did arrive. The
  // checks below depend on that difference.
  std::int64_t resultCount = -1;
  const JsonValue* results = response.Find("executionResults");
  // A single result's success true stands for every item sent (its false failed above).
  const bool oneResultForAll =
      results == nullptr && AnswersOneResult(name) && success != nullptr && success->IsBool() && success->AsBool();
  // When the caller gave no expected count, resultCount stays -1 and oneResultForAll alone keeps
  // the missing-results check from failing the answer.
  if (oneResultForAll && context.expectedItems >= 0) {
    resultCount = context.expectedItems;
    succeededItems = context.expectedItems;
  }
  if (results != nullptr) {
    if (!results->IsArray()) return Fail(std::move(check), name + ": executionResults is not an array");
    resultCount = static_cast<std::int64_t>(results->Items().size());
    for (std::size_t i = 0; i < results->Items().size(); ++i) {
      const JsonValue& item = results->Items()[i];
      const JsonValue* ok = item.Find("success");
      if (ok != nullptr && ok->IsBool() && ok->AsBool()) {
        ++succeededItems;
      } else {
        ++failedItems;
        AddCheckNote(check, "item " + std::to_string(i) + ": " + ItemErrorText(item, "success is not true"));
      }
    }
  }

  const bool makes = context.effect == "create" || context.effect == "attributes";
  for (const char* key : {"elements", "attributeIds"}) {
    const JsonValue* list = response.Find(key);
    // For other effects these lists are ignored, so an "elements" array in a read's answer is not
    // judged as a list of creations.
    if (list == nullptr || !makes) continue;
    if (!list->IsArray()) return Fail(std::move(check), name + ": " + key + " is not an array");
    resultCount = static_cast<std::int64_t>(list->Items().size());
    const bool isElements = std::string(key) == "elements";
    for (std::size_t i = 0; i < list->Items().size(); ++i) {
      const JsonValue& item = list->Items()[i];
      const JsonValue* idObject = item.Find(isElements ? "elementId" : "attributeId");
      const JsonValue* guid = idObject != nullptr ? idObject->Find("guid") : nullptr;
      // A missing id object, a missing or non-text guid, and text that gives no canonical GUID all
      // end as an empty string, and so as a failed item.
      std::string canonical = guid != nullptr && guid->IsString() ? CanonicalGuid(guid->Text()) : "";
      if (!canonical.empty()) {
        ++succeededItems;
        if (isElements) check.createdIds.push_back(canonical);
      } else {
        ++failedItems;
        AddCheckNote(check, "item " + std::to_string(i) + ": " + ItemErrorText(item, "no id returned"));
      }
    }
  }

  // An empty list passes here, because its count is 0; it is caught below only when another number
  // of items was expected.
  if (makes && resultCount == -1) {
    return Fail(std::move(check),
                name + ": Tapir returned no " + (context.effect == "create" ? "elements" : "attributeIds"));
  }
  if ((context.effect == "change" || context.effect == "delete" || context.effect == "items") && resultCount == -1 &&
      !oneResultForAll) {
    return Fail(std::move(check), name + ": Tapir returned no executionResults");
  }
  // A wrong count is a note, not an immediate failure, so the model checks still run. Three
  // successes for four items end as not ok, yet not partly applied, since no item failed.
  if (context.expectedItems >= 0 && resultCount >= 0 && resultCount != context.expectedItems) {
    AddCheckNote(check, "Tapir answered " + std::to_string(resultCount) + " result(s) for " +
                            std::to_string(context.expectedItems) + " item(s)");
  }

  if (context.before != nullptr && context.after != nullptr) {
    const ModelSnapshot& before = *context.before;
    const ModelSnapshot& after = *context.after;
    if (context.effect == "create") {
      for (const std::string& id : check.createdIds) {
        if (In(before, id)) {
          AddCheckNote(check, id + " was reported created but existed before");
        } else if (!In(after, id)) {
          AddCheckNote(check, id + " was reported created but is not in the project");
        }
      }
    } else if (context.effect == "delete") {
      // The given ids are normalized before the lookup, so that the form the caller wrote them in
      // does not decide whether they are found.
      for (const std::string& raw : context.ids) {
        std::string id = NormalizeElementId(raw);
        if (In(before, id) && In(after, id)) {
          AddCheckNote(check, id + " was reported deleted but is still in the project");
        } else if (!In(before, id)) {
          AddCheckNote(check, id +
                                  " did not exist before the command (Tapir 1.7.0 reports success for a missing GUID, "
                                  "1.8.0 a failed item)");
        }
      }
    } else if (context.effect == "change") {
      for (const std::string& raw : context.ids) {
        std::string id = NormalizeElementId(raw);
        if (!In(before, id)) {
          AddCheckNote(check, id + " did not exist before the command");
        } else if (!In(after, id)) {
          // Both presence checks must come before the stamp comparison, because at() throws for an
          // id that is not in the map.
          AddCheckNote(check, id + " was to be changed but is gone");
        } else if (before.stamps.at(id) == after.stamps.at(id)) {
          AddCheckNote(check, id + ": " + name + " reported no error but changed nothing (modiStamp unchanged)");
        }
      }
    }
  }

  // One note of any kind is enough to deny ok, even when every item reported success. The reason
  // code is cleared because a new check starts out with the runtime error code.
  if (check.notes.empty()) {
    check.ok = true;
    check.reasonCode.clear();
    check.message = name + ": " + (resultCount == -1 ? std::string("succeeded")
                                                      : std::to_string(resultCount) + " item(s) succeeded");
    return check;
  }
  // Only item results count here: with five items of which two failed, 3 and 2 make it partly
  // applied, while a contradiction found in the models alone does not.
  check.partlyApplied = succeededItems >= 1 && failedItems >= 1;
  check.message = name + ": " + std::to_string(check.notes.size()) + (check.notes.size() == kNotesMax ? "+" : "") +
                  " failure(s) although ARCHICAD reported no error; first: " + check.notes.front() +
                  (check.partlyApplied ? " (partly applied)" : "");
  return check;
}

}  // namespace Korvane::CadV2
