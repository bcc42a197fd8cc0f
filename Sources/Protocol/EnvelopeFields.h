#pragma once
// Field checks shared by the envelope, the command object and the token: exact key sets,
// wire times, the sending host and the named document. Errors are bare rules; the caller
// puts the field prefix ("envelope: ", "payload: ", "host: ", "document: ") in front.

#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"
#include "Protocol/WordLists.h"

#include <cstdint>
#include <string>

namespace Korvane::CadV2 {

// True when the value's keys are exactly the list, each once. Otherwise the first unexpected
// or repeated key decides ("unexpected key ...", "duplicate key ..."), else "missing " + the
// missing keys in list order. A non-object has no members, so every key is missing.
[[nodiscard]] bool CheckExactKeys(const JsonValue& value, const WordList& keys, std::string& error);

// True when the member is a string of at most 40 bytes holding an RFC 3339 time with a zone.
[[nodiscard]] bool ReadTimestamp(const JsonValue& object, const char* name, std::int64_t& ticks);

[[nodiscard]] bool ParseHost(const JsonValue& value, Host& host, std::string& error);
[[nodiscard]] bool ParseDocument(const JsonValue& value, Document& document, std::string& error);

}  // namespace Korvane::CadV2
