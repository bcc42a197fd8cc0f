/*
 * Builds and recognises the names used in the snapshot store. Each check tests the shape of the
 * text only, so a name that passes need not belong to an existing snapshot.
 */
#include "Snapshots/SnapshotNames.h"

#include "Foundation/RandomHex.h"
#include "Foundation/Sha256.h"
#include "Foundation/TextShapes.h"
#include "Foundation/WireTime.h"

namespace Korvane::CadV2 {
namespace {

constexpr std::string_view kFolderPrefix = "archicad-";

}  // namespace

std::string SnapshotFolderName(std::string_view documentId) {
  return std::string(kFolderPrefix) + Sha256Hex(documentId).substr(0, 32);
}

bool IsSnapshotFolderName(std::string_view name) {
  const std::string lower = LowerAscii(name);
  // 41 is the 9 characters of the prefix plus 32 digits. The name is lowered first, so capital hex
  // digits pass.
  return lower.size() == 41 && lower.starts_with(kFolderPrefix) &&
         AllOf(std::string_view(lower).substr(kFolderPrefix.size()), IsLowerHexDigit);
}

std::string NewSnapshotId(std::int64_t ticks) {
  const std::string t = FormatRfc3339(ticks);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  // Cuts the digit groups out by position: 2024-03-05T14:07:09.123Z becomes snap-20240305-140709-
  // and the random part, which separates ids made within one second.
  return "snap-" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "-" + t.substr(11, 2) + t.substr(14, 2) +
         t.substr(17, 2) + "-" + RandomHex(4);
}

bool IsSnapshotId(std::string_view text) {
  // The length is 5 + 8 + 1 + 6 + 1 + 8 = 29, and testing it first keeps the indexing in range.
  // Digits are not checked as a date, and capital hex letters are refused.
  if (text.size() != 29 || !text.starts_with("snap-") || text[13] != '-' || text[20] != '-') return false;
  return AllOf(text.substr(5, 8), IsDecimalDigit) && AllOf(text.substr(14, 6), IsDecimalDigit) &&
         AllOf(text.substr(21), IsLowerHexDigit);
}

bool IsLeftoverFileName(std::string_view name) {
  const std::string lower = LowerAscii(name);
  std::size_t prefix = 0;
  if (lower.starts_with("restore-")) {
    prefix = 8;
  } else if (lower.starts_with("ondisk-") || lower.starts_with("rescue-")) {
    prefix = 7;
  } else {
    return false;
  }
  // Demands at least one character between the prefix and the four-character extension:
  // "restore-.pln" has 12 characters, 8 + 4, and is refused.
  if (lower.size() <= prefix + 4) return false;
  const std::string_view extension = std::string_view(lower).substr(lower.size() - 4);
  if (extension != ".pln" && extension != ".pla" && extension != ".tpl") return false;
  // Lowered already, so the id characters left are a-z, 0-9, '_' and '-'.
  return AllOf(std::string_view(lower).substr(prefix, lower.size() - 4 - prefix), IsIdChar);
}

}  // namespace Korvane::CadV2
