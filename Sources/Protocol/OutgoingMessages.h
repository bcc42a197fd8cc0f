#pragma once
// The host-to-page half of protocol 2.1: the envelope of every message the add-on sends and
// the payloads of its five types, each returned as compact JSON text. Objects keep their
// members in insertion order, so the orders here are the orders on the wire. No state;
// main thread.
//
// The page's transport drops any text above kMaxOutgoingBytes. The two receipt writers
// therefore fit the whole text, envelope included, to that size: pass them the receipt as
// the ledger stores it (unfitted); one that already fits is written unchanged.

#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

inline constexpr std::size_t kMaxOutgoingBytes = 65536;

// The snapshot mode decision as the hello answer reports it under "snapshotState".
struct HelloSnapshotState {
  std::string mode;                   // "unavailable", "needs_path", "save_then_copy" or "needs_save"
  std::optional<std::string> reason;  // absent with "save_then_copy"
  std::optional<bool> consent;        // consentSaveBeforePlan
};

// {"v":2,"type","id","issuedAt","host","document"}; the writers add "payload" last.
JsonValue WriteEnvelope(const std::string& type, const std::optional<std::string>& requestId,
                        const std::optional<Host>& host, const std::optional<Document>& document);

std::string WriteHelloResult(const std::optional<std::string>& requestId, const Host& host,
                             const std::optional<Document>& document, bool writeEnabled,
                             const HelloSnapshotState& snapshotState, bool tapir, bool archicadJson, bool exportModel);

std::string WriteReceiptMessage(const std::optional<std::string>& requestId, const Host& host,
                                const std::optional<Document>& document, const ReceiptPayload& receipt,
                                std::size_t budget = kMaxOutgoingBytes);

std::string WriteReceiptQueryResult(const std::optional<std::string>& requestId, const Host& host,
                                    const std::optional<Document>& document, const std::string& commandId,
                                    const std::optional<ReceiptPayload>& receipt,
                                    std::size_t budget = kMaxOutgoingBytes);

std::string WriteErrorMessage(const std::optional<std::string>& requestId, const Host& host,
                              const std::optional<Document>& document, const std::string& code,
                              const std::optional<std::string>& message, const std::optional<std::string>& requestType);

std::string WriteCaptureChunkMessage(const std::optional<std::string>& requestId, const Host& host,
                                     const std::optional<Document>& document, const std::string& commandId,
                                     const std::string& captureId, std::int32_t index, std::int32_t count,
                                     const std::string& data);

}  // namespace Korvane::CadV2
