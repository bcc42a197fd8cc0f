/*
 * Wraps one Tapir call as a round trip: SendTapir has TapirRequest build the ExecuteAddOnCommand
 * text, and SendJson runs it and keeps the return code, the raw reply and the parsed reply
 * together. Id and Item make the element fragments that callers paste into the parameters.
 */
#pragma once
// Sends Tapir commands the way the add-on does, through the host's JSON interface, and
// reads the answers.

#include "ProjectTestFixture.h"

#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "HostSim/Project/SimJson.h"
#include "HostSim/Tapir/TapirSchemas.h"
#include "Platform/Host/JsonCalls.h"

#include <string>

namespace HostSimTest {

struct JsonReply {
  GSErrCode code = 0;
  std::string text;
  Korvane::JsonValue value;  // the parsed reply (null when it did not parse)
  bool Succeeded() const { return value.MemberOrNull("succeeded").AsBool(); }
  const Korvane::JsonValue& Response() const {
    return value.MemberOrNull("result").MemberOrNull("addOnCommandResponse");
  }
};

// Both arguments are pasted in unescaped, so name must need no JSON escaping and parameters must
// already be a complete JSON value; an empty string there would leave the request malformed.
inline std::string TapirRequest(const std::string& name, const std::string& parameters) {
  return R"({"command":"API.ExecuteAddOnCommand","parameters":{"addOnCommandId":{"commandNamespace":"TapirCommand",)"
         R"("commandName":")" + name + R"("},"addOnCommandParameters":)" + parameters + "}}";
}

inline JsonReply SendJson(const std::string& request) {
  JsonReply reply;
  reply.code = HostCallExecuteJsonCommand(request, reply.text);
  Korvane::JsonParseResult parsed = Korvane::ParseJson(reply.text, 64, false);
  if (parsed.ok) reply.value = std::move(parsed.value);
  return reply;
}

inline JsonReply SendTapir(const std::string& name, const std::string& parameters) {
  return SendJson(TapirRequest(name, parameters));
}

inline std::string Id(const API_Guid& guid) { return R"({"guid":")" + HostSim::GuidText(guid) + R"("})"; }
inline std::string Item(const API_Guid& guid) { return R"({"elementId":)" + Id(guid) + "}"; }

}  // namespace HostSimTest
