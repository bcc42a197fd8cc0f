/*
 * Turns three read failures before an undo's delete, and one after it, into a reason code, a
 * sentence and a documentChanged value. The first three go through Refusal and differ only in
 * their text. UndoOutcomeText also has to say what is known of the delete itself and what the user
 * can do next. The reason code is not set here, so the INTERNAL default of the struct stands; Undo
 * copies the fields into its refusal or receipt.
 */
#include "Engine/UndoOutcome.h"

namespace Korvane::CadV2 {
namespace {

// False is certain here because Undo makes these refusals before its delete starts.
UndoOutcome Refusal(std::string message) {
  UndoOutcome outcome;
  outcome.message = std::move(message);
  outcome.documentChanged = false;
  return outcome;
}

}  // namespace

UndoOutcome FailUndoModelUnreadable(std::int32_t hostError) {
  return Refusal("the model could not be read; nothing was undone (ARCHICAD error " + std::to_string(hostError) + ")");
}

UndoOutcome FailUndoHierarchyUnreadable(std::int32_t hostError) {
  return Refusal("the model's element hierarchy could not be read; nothing was undone (ARCHICAD error " +
                 std::to_string(hostError) + ")");
}

UndoOutcome FailUndoHierarchyIncomplete(std::uint64_t unreadable) {
  return Refusal(std::to_string(unreadable) +
                 " hosted element(s) could not be read, so the model's element hierarchy is incomplete and an element "
                 "added to one of the action's elements could be deleted with it; nothing was undone");
}

UndoOutcome UndoOutcomeText(bool deleted, std::size_t elementCount, std::size_t actionCount,
                            const std::string& stepName, const std::string& deleteError, std::int32_t afterError,
                            int afterAttempts, const std::string& snapshotId) {
  UndoOutcome outcome;
  // A failed delete may still have removed some elements, so the field then stays unset, meaning
  // unknown, and not false.
  if (deleted) outcome.documentChanged = true;
  const std::string after = "the model could not be read afterwards (ARCHICAD error " + std::to_string(afterError) +
                            ", " + std::to_string(afterAttempts) + " attempt(s))";
  // Undo passes an empty id when it has no snapshot that still carries its digest.
  const std::string advice =
      snapshotId.empty() ? std::string("check the model")
                         : "restore snapshot " + snapshotId + " to return to before the action(s), or check the model";
  const std::string counts = std::to_string(elementCount) + " element(s) of " + std::to_string(actionCount) + " action(s)";
  if (deleted) {
    outcome.message = "the undo deleted the " + counts + " in one undo step \"" + stepName + "\", but " + after +
                      ", so what is left is unknown; " + advice;
  } else {
    outcome.message = "deleting the " + counts + " failed (" + deleteError + "), and " + after +
                      ", so what changed is unknown; " + advice;
  }
  return outcome;
}

}  // namespace Korvane::CadV2
