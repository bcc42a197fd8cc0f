#pragma once
// A stored receipt's output as the ledger keeps it for later queries: its JSON in the compact
// form or as its JSON text, whichever takes less memory, and its plain text as it is. The text
// form is kept only when reading it back writes exactly the same bytes, so every receipt the
// output fills later is the same, byte for byte.

#include "Foundation/JsonValue.h"
#include "Protocol/ReceiptPayload.h"

#include <optional>
#include <string>

namespace Korvane::CadV2 {

class StoredOutput {
 public:
  explicit StoredOutput(const CommandOutput& output);

  CommandOutput Output() const;

 private:
  std::optional<JsonValue> json_;  // the compact form, unless jsonText_ holds the JSON
  std::optional<std::string> jsonText_;
  int jsonDepth_ = 0;  // the nesting that reading jsonText_ back admits
  std::optional<std::string> text_;
  bool truncated_ = false;
};

}  // namespace Korvane::CadV2
