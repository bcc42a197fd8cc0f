#pragma once
// The records of an incoming protocol 2.1 message: the peer, the document, one host command,
// a plan step's scope, the flattened message itself and the result of parsing it.
// Plain values with copy and move.

#include "Foundation/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::CadV2 {

// The identity of one end of the bridge.
struct Host {
  std::string kind = "archicad";  // one of HostKinds()
  std::string bridgeInstanceId;
  std::string sessionId;

  // True when other is present and all three texts are equal.
  bool Equals(const std::optional<Host>& other) const {
    return other.has_value() && other->kind == kind && other->bridgeInstanceId == bridgeInstanceId &&
           other->sessionId == sessionId;
  }
  JsonValue ToJson() const;  // {"kind", "bridgeInstanceId", "sessionId"}
};

// A document as the page names it.
struct Document {
  std::string id;
  std::string revision;  // "r" + 8 lower-case hex + "-" + decimal digits

  JsonValue ToJson() const;  // {"id", "revision": text, or null when empty}
};

// True when other is present and equal to text.
inline bool TextEquals(std::string_view text, const std::optional<std::string>& other) {
  return other.has_value() && *other == text;
}

// A command's kind; "archicad" when it named none.
inline std::string KindOrArchicad(const std::string& kind) { return kind.empty() ? std::string("archicad") : kind; }

// One validated entry of a command's "commands" list.
struct HostCommandSpec {
  std::string api;  // "json" or "tapir"
  std::string name;
  JsonValue parameters;  // an object, kept as received
};

// The declared scope of a plan step.
struct CommandScope {
  std::vector<std::string> ids;         // canonical element GUIDs, unique, at most 500
  std::vector<std::string> categories;  // always empty in a valid command
  std::vector<std::string> fromPlans;   // plan ids, at most 4
};

// One received message; the command fields are filled only for a "cad.command" that passed
// validation. Times are 100-ns ticks since 1970 UTC.
struct Message {
  std::string type;
  std::string id;
  std::int64_t issuedAt = 0;
  std::int64_t expiresAt = 0;
  std::string nonce;
  std::optional<Host> host;
  std::optional<Document> document;
  std::uint32_t bytes = 0;  // length of the received text, capped at 2147483647
  std::optional<std::int32_t> minor;
  JsonValue payload;  // the "cad.command" payload as received; null elsewhere

  std::string commandId;
  std::optional<std::string> planId;
  std::optional<std::string> stepId;
  std::string kind;
  std::optional<std::string> language;
  std::optional<std::string> code;
  bool hasCommands = false;
  std::vector<HostCommandSpec> commands;
  std::string summary;
  std::optional<std::string> snapshotPolicy;
  std::int32_t timeBudgetMs = 0;
  std::optional<CommandScope> scope;
  std::optional<std::string> targetCommandId;
  std::optional<std::string> targetPlanId;
  std::optional<std::string> snapshotId;
  std::optional<std::int32_t> acceptLostEdits;
  std::optional<std::string> view;
  std::optional<std::string> angle;
  std::vector<std::string> zoomTo;
  std::optional<std::string> level;
  std::int32_t maxDimension = 0;
  std::optional<std::string> format;
  std::string modelId;
  std::string uploadUrl;
  std::int64_t maxBytes = 0;

  std::string queryCommandId;  // "cad.receipt.query" payload "commandId"
};

// What parsing and command validation return: the message, or a refusal with the parts of
// the request's identity that were well formed.
struct [[nodiscard]] ParseResult {
  std::optional<Message> parsed;
  std::string code;  // empty on success
  std::string message;
  std::string id;
  std::string type;
  std::string commandId;
  std::string kind;
  std::string planId;

  // Resets to a refusal with the given code, sentence and identity.
  void Fail(std::string failCode, std::string failMessage, std::string failId, std::string failType,
            std::string failCommandId = {}, std::string failKind = {}, std::string failPlanId = {}) {
    *this = ParseResult{};
    code = std::move(failCode);
    message = std::move(failMessage);
    id = std::move(failId);
    type = std::move(failType);
    commandId = std::move(failCommandId);
    kind = std::move(failKind);
    planId = std::move(failPlanId);
  }
};

}  // namespace Korvane::CadV2
