/*
 * Checks text against the protocol's fixed shapes and word lists, byte for byte and without
 * changing it.
 */
#include "Shell/ProtocolShapes.h"

#include "Foundation/TextShapes.h"

#include <algorithm>

namespace Korvane::CadV2 {

const WordList kCommandKinds = {"execute", "archicad", "undo", "restore_snapshot", "query", "capture", "export_model"};
const WordList kDocumentChangeCauses = {"command", "undo", "redo", "user", "open", "restore"};
const WordList kReceiptStatuses = {"succeeded", "rejected", "failed", "unknown"};

bool IsCommandId(std::string_view text) {
  // The 4-byte prefix and a 36-character uuid make 40.
  return text.size() == 40 && text.substr(0, 4) == "cmd_" && HasUuidShape(text.substr(4), IsLowerHexDigit);
}

bool IsRevision(std::string_view text) {
  // The length test comes first so that index 9 exists. Ten characters precede the digits, so 11
  // to 25 allows 1 to 15 digits; "r0000002a-7" is the shortest form.
  if (text.size() < 11 || text.size() > 25 || text[0] != 'r' || text[9] != '-') return false;
  return AllOf(text.substr(1, 8), IsLowerHexDigit) && AllOf(text.substr(10), IsDecimalDigit);
}

bool ContainsString(const WordList& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace Korvane::CadV2
