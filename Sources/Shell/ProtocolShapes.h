#pragma once
// The protocol's command id and revision shapes and its command kind, receipt status and
// revision cause words. They stand here, below the protocol, because the developer host
// log screens its members with the same rules; Protocol/TextRules.h and
// Protocol/WordLists.h hold the rest.

#include <string>
#include <string_view>
#include <vector>

namespace Korvane::CadV2 {

using WordList = std::vector<std::string>;

bool IsCommandId(std::string_view text);  // "cmd_" + lower-case uuid shape (40 characters)
bool IsRevision(std::string_view text);   // 'r', 8 lower-case hex, '-', decimal digits; 11-25 characters

extern const WordList kCommandKinds;          // payload "kind"
extern const WordList kDocumentChangeCauses;  // causes of a revision change
extern const WordList kReceiptStatuses;       // receipt statuses

// True when the list holds the text (exact comparison).
bool ContainsString(const WordList& list, std::string_view text);

}  // namespace Korvane::CadV2
