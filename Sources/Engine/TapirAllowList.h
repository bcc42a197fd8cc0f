#pragma once
// The compiled-in list of host commands a signed action may send, and its parsed record.
// Parsed once per process on first use; read-only afterwards. Main thread in practice.

#include <string>
#include <utility>
#include <vector>

namespace Korvane::CadV2 {

// The kinds of change a write command may make, as the document names them.
inline constexpr const char* kAllowListEffects[] = {"create", "attributes", "change", "delete", "items"};

struct [[nodiscard]] TapirAllowList {
  bool ok = false;
  std::string error;
  std::string tapirVersion;
  std::vector<std::string> jsonApiNames;
  std::vector<std::string> elementIdKeys;
  std::vector<std::string> hostIdKeys;
  std::vector<std::pair<std::string, std::string>> write;  // name, effect
  std::vector<std::pair<std::string, bool>> read;          // name, a query may carry it
  std::vector<std::pair<std::string, std::string>> blocked;  // name, group

  // The process-wide record parsed from TapirAllowListText. A document that failed stays failed.
  static const TapirAllowList& Instance();

  // Exact, case-sensitive, first match wins.
  bool IsWrite(const std::string& name) const;
  std::string WriteEffect(const std::string& name) const;
  bool IsRead(const std::string& name) const;
  bool IsQueryRead(const std::string& name) const;
  std::string BlockedGroup(const std::string& name) const;
};

// The allow-list document compiled into the add-on.
const std::string& TapirAllowListText();

TapirAllowList ParseTapirAllowList(const std::string& text);

}  // namespace Korvane::CadV2
