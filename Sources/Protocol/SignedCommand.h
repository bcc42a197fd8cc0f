#pragma once
// Verification of a "cad.command": its payload is exactly {"token": compact JWS}; nothing of
// the command runs unless the token verifies against a trusted key and is bound to this host,
// bridge instance, page session and the document the envelope names. The rules run in a fixed
// order and the first failure decides. Main thread; no state.

#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"
#include "Protocol/TrustedKeySet.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

// What a token is checked against; made by the caller for each message.
struct TokenBinding {
  std::int64_t hostTimeSeconds = 0;  // host clock, whole seconds since 1970 UTC
  std::string hostKind;              // this host's kind ("archicad")
  std::string bridgeInstanceId;      // the live bridge instance of this palette
  std::optional<Host> envelopeHost;
  std::optional<std::string> envelopeDocumentId;
};

struct [[nodiscard]] TokenVerdict {
  std::string reasonCode;  // empty when verified
  std::string message;     // refusal sentence + "; nothing ran", or "verified with key " + id
  std::string keyId;
  JsonValue command;  // the token's "command" object when verified
};

struct SignedCommandCheck : ParseResult {
  bool verified = false;
  std::string keyId;
};

// A refusing verdict: the code, the message with "; nothing ran" appended.
TokenVerdict RefuseToken(const std::string& code, const std::string& message);

// The token check proper, over the envelope's payload.
TokenVerdict VerifyCommandToken(const JsonValue& payload, const TrustedKeySet& keys, const TokenBinding& binding);

// Verifies the token (with the envelope host and document taken from the message), then
// validates its command. A command that fails validation is reported with verified true.
SignedCommandCheck CheckSignedCommand(const Message& message, const TrustedKeySet& keys, const TokenBinding& binding);

}  // namespace Korvane::CadV2
