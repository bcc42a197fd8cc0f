#pragma once
// Checking the command object of a verified token against the exact key set of its kind and
// every value against its rule. Everything after admission reads only the fields filled here.
// Every refusal is INVALID_REQUEST with one sentence naming the field. Main thread.

#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"
#include "Protocol/WordLists.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane::CadV2 {

// A copy of the message with the command fields filled and payload set to null, or a refusal
// that carries the request's id and type and the command's well-formed id, kind and planId.
ParseResult ValidateCommand(const Message& message, const JsonValue& command);

// The exact key list of a kind; a kind outside the known ones gets the "capture" list.
const WordList& AllowedCommandKeys(const std::string& kind, bool queryHasCommands);

[[nodiscard]] bool ParseHostCommands(const JsonValue& value, std::vector<HostCommandSpec>& commands,
                                     std::string& error);
[[nodiscard]] bool ParseScope(const JsonValue& value, CommandScope& scope, std::string& error);
[[nodiscard]] bool ParseTextArray(const JsonValue& value, const std::string& name, std::size_t largest,
                                  bool (*test)(std::string_view), std::vector<std::string>& out, std::string& error);

// True when the member is absent, null (out stays absent) or a safe id (out set).
[[nodiscard]] bool ReadOptionalId(const JsonValue& object, const char* name, std::optional<std::string>& out);

}  // namespace Korvane::CadV2
