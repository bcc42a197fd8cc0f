/*
 * Deletes a list of elements in two passes: the first reads each id and gathers what still exists,
 * the second hands the gathered GUIDs to the host in one undoable command. Nothing in the model
 * changes until the first pass has ended without a read error.
 */
#include "Engine/DeleteOurs.h"

#include <cstdint>

#include "Engine/ModelSnapshot.h"
#include "Foundation/GuidText.h"
#include "Platform/GS/UniString.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"

namespace Korvane::CadV2::AcHost {

bool DeleteOurs(const std::vector<std::string>& elementIds, const std::string& undoName, std::string& error) {
  // Read every id first, so that an unreadable one stops the call before anything is deleted.
  std::vector<API_Guid> toDelete;
  for (const std::string& id : elementIds) {
    std::uint64_t stamp = 0;
    GSErrCode code = 0;
    ElementReadState state = ReadElementStamp(id, stamp, &code);
    // An element that is already gone needs no delete and is no failure, so a repeated call can
    // still succeed.
    if (state == ElementReadState::Gone) continue;
    if (state == ElementReadState::Error) {
      error = "element " + id + " could not be read (ARCHICAD error " + std::to_string(code) +
              "), so nothing was deleted";
      return false;
    }
    API_Guid guid;
    if (ParseGuidText(id, guid)) toDelete.push_back(guid);
  }
  // Returning here keeps an undoable command with nothing to do from being run.
  if (toDelete.empty()) return true;

  // The delete's own code is kept outside the lambda so the message can report it beside the code
  // of the enclosing command; either one being nonzero means failure.
  GSErrCode deleteCode = 0;
  GSErrCode commandCode = HostCallRunUndoableCommand(GS::UniString::FromUtf8(undoName), [&]() -> GSErrCode {
    deleteCode = HostCallDeleteElements(toDelete);
    return deleteCode;
  });
  if (commandCode != 0 || deleteCode != 0) {
    error = "ARCHICAD refused the delete (undoable command " + std::to_string(commandCode) + ", delete " +
            std::to_string(deleteCode) + ")";
    return false;
  }
  return true;
}

}  // namespace Korvane::CadV2::AcHost
