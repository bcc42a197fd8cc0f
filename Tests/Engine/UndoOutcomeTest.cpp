/*
 * Fixes the wording and the flags of undo results when the model or its hierarchy cannot be read.
 * Refusals before the undo report an unchanged document, while UndoOutcomeText covers the case
 * where the deletion was tried and the model could not be read afterwards.
 */
#include "Engine/UndoOutcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace Korvane::CadV2 {
namespace {

TEST(UndoOutcome, Texts) {
  struct Case {
    // The optional flag has three states: changed, unchanged, and empty for unknown.
    const char* what;
    UndoOutcome outcome;
    std::string message;
    std::optional<bool> documentChanged;
  };
  // As a signed 32-bit number 0x81060001 is 2164654081 - 4294967296 = -2130313215, the value the
  // messages show.
  const std::int32_t code = static_cast<std::int32_t>(0x81060001u);
  // With a snapshot id the text offers to restore it; with an empty one it just advises checking
  // the model. A failed delete leaves the flag empty, because some elements may be gone.
  const std::vector<Case> cases = {
      {"model", FailUndoModelUnreadable(code),
       "the model could not be read; nothing was undone (ARCHICAD error -2130313215)", false},
      {"hierarchy", FailUndoHierarchyUnreadable(code),
       "the model's element hierarchy could not be read; nothing was undone (ARCHICAD error -2130313215)", false},
      {"incomplete", FailUndoHierarchyIncomplete(2),
       "2 hosted element(s) could not be read, so the model's element hierarchy is incomplete and an element added to "
       "one of the action's elements could be deleted with it; nothing was undone",
       false},
      {"deleted, with a snapshot", UndoOutcomeText(true, 4, 2, "KOR\\VANE: undo plan (2 actions)", "", code, 2, "snap-9"),
       "the undo deleted the 4 element(s) of 2 action(s) in one undo step \"KOR\\VANE: undo plan (2 actions)\", but the "
       "model could not be read afterwards (ARCHICAD error -2130313215, 2 attempt(s)), so what is left is unknown; "
       "restore snapshot snap-9 to return to before the action(s), or check the model",
       true},
      {"delete failed, no snapshot", UndoOutcomeText(false, 1, 1, "KOR\\VANE: undo walls", "it broke", code, 2, ""),
       "deleting the 1 element(s) of 1 action(s) failed (it broke), and the model could not be read afterwards "
       "(ARCHICAD error -2130313215, 2 attempt(s)), so what changed is unknown; check the model",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.reasonCode, "INTERNAL") << c.what;
    EXPECT_EQ(c.outcome.message, c.message) << c.what;
    // Comparing the optionals themselves keeps unknown apart from false.
    EXPECT_EQ(c.outcome.documentChanged, c.documentChanged) << c.what;
  }
}

}  // namespace
}  // namespace Korvane::CadV2
