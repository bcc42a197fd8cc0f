/*
 * Builds a rejection from the command's message and its sender, keeping no state.
 */
#include "Engine/ReceiptDispatch.h"

namespace Korvane::CadV2::AcHost {

CommandRejection RejectionOf(const Message& command, const Host& sender, const std::string& kind,
                             const std::string& reasonCode, const std::string& text) {
  CommandRejection rejection;
  rejection.sender = sender;
  rejection.requestId = command.id;
  rejection.commandId = command.commandId;
  rejection.kind = kind;
  rejection.document = command.document;
  rejection.envelopeHost = command.host;
  rejection.reasonCode = reasonCode;
  rejection.message = text;
  // ledger and stage keep their defaults, Store and Run; optional parts such as screen stay empty
  // for the caller to fill.
  return rejection;
}

}  // namespace Korvane::CadV2::AcHost
