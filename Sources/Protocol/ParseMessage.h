#pragma once
// Turning a page text into a protocol 2.1 message, or refusing it with a reason code and one
// sentence. The envelope, the two unsigned payloads ("cad.hello", "cad.receipt.query") and
// the form of the times, nonce, host and document are checked here; a "cad.command"
// payload is only copied (its token and command are checked by CheckSignedCommand).
// Main thread; no state.

#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"

#include <string>

namespace Korvane::CadV2 {

inline constexpr std::size_t kMaxRequestBytes = 196608;  // the advertised request limit
inline constexpr std::size_t kMaxParsedBytes = 262144;   // texts above this are never parsed

ParseResult ParseMessage(const std::string& text);

// True when the text is protocol 2.1. Sets undecided when the text is empty or not JSON.
bool LooksLikeV2(const std::string& text, bool& undecided);

// The command's id, kind and planId as far as they are well formed, read from the token's
// payload part (decoded, not verified) or, without a string token, from the payload itself.
// They only label refusals.
void PeekCommandIdentity(const JsonValue& payload, std::string& commandId, std::string& kind, std::string& planId);

}  // namespace Korvane::CadV2
