#pragma once
// Takes a step back by deleting again elements the add-on created, as one undoable host
// command whose name the user sees in the undo list. Main thread (host calls).

#include <string>
#include <vector>

namespace Korvane::CadV2::AcHost {

// True when every listed element that still existed was deleted, or none needed deleting.
// False when an element could not be read (nothing deleted) or the host refused the delete.
[[nodiscard]] bool DeleteOurs(const std::vector<std::string>& elementIds, const std::string& undoName,
                              std::string& error);

}  // namespace Korvane::CadV2::AcHost
