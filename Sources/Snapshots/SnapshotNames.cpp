#include "Snapshots/SnapshotNames.h"

#include "Foundation/RandomHex.h"
#include "Foundation/Sha256.h"
#include "Foundation/WireTime.h"

namespace Korvane::CadV2 {
namespace {

constexpr std::string_view kFolderPrefix = "archicad-";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string SnapshotFolderName(std::string_view documentId) {
  return std::string(kFolderPrefix) + Sha256Hex(documentId).substr(0, 32);
}

bool IsSnapshotFolderName(std::string_view name) {
  const std::string lower = Lowered(name);
  if (lower.size() != 41 || !StartsWith(lower, kFolderPrefix)) return false;
  for (std::size_t i = 9; i < 41; ++i) {
    if (!IsLowerHex(lower[i])) return false;
  }
  return true;
}

std::string NewSnapshotId(std::int64_t ticks) {
  const std::string t = FormatRfc3339(ticks);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  return "snap-" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "-" + t.substr(11, 2) + t.substr(14, 2) +
         t.substr(17, 2) + "-" + RandomHex(4);
}

bool IsSnapshotId(std::string_view text) {
  if (text.size() != 29 || !StartsWith(text, "snap-") || text[13] != '-' || text[20] != '-') return false;
  for (std::size_t i = 5; i < 20; ++i) {
    if (i != 13 && !IsDigit(text[i])) return false;
  }
  for (std::size_t i = 21; i < 29; ++i) {
    if (!IsLowerHex(text[i])) return false;
  }
  return true;
}

bool IsLeftoverFileName(std::string_view name) {
  const std::string lower = Lowered(name);
  std::size_t prefix = 0;
  if (StartsWith(lower, "restore-")) {
    prefix = 8;
  } else if (StartsWith(lower, "ondisk-") || StartsWith(lower, "rescue-")) {
    prefix = 7;
  } else {
    return false;
  }
  if (lower.size() <= prefix + 4) return false;
  const std::string_view extension = std::string_view(lower).substr(lower.size() - 4);
  if (extension != ".pln" && extension != ".pla" && extension != ".tpl") return false;
  for (std::size_t i = prefix; i < lower.size() - 4; ++i) {
    const char c = lower[i];
    if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace Korvane::CadV2
