#pragma once
// The words of an undo that cannot read the model or its element hierarchy before it deletes
// anything, and of one that can no longer tell what its delete left behind.

#include "Foundation/ReasonCodes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

struct [[nodiscard]] UndoOutcome {
  std::string reasonCode = Reason::kInternal;
  std::string message;
  std::optional<bool> documentChanged;
};

UndoOutcome FailUndoModelUnreadable(std::int32_t hostError);
UndoOutcome FailUndoHierarchyUnreadable(std::int32_t hostError);
UndoOutcome FailUndoHierarchyIncomplete(std::uint64_t unreadable);

// The model could not be read after the compensating delete.
UndoOutcome UndoOutcomeText(bool deleted, std::size_t elementCount, std::size_t actionCount,
                            const std::string& stepName, const std::string& deleteError, std::int32_t afterError,
                            int afterAttempts, const std::string& snapshotId);

}  // namespace Korvane::CadV2
