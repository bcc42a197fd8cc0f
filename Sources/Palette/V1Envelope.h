#pragma once
// Writer of protocol 1 messages to the page: one envelope with a fixed key order.

#include <string>
#include <string_view>

namespace Korvane {

// {"v":1,"type":..,"id":..,"issuedAt":..,"host":{..},"document":{"id":..,"revision":null},"payload":..}
// The payload is a JSON object text inserted unchanged; the revision is filled in by the
// page sender when one is known.
std::string WriteV1Envelope(std::string_view type, std::string_view id, std::string_view issuedAt,
                            std::string_view bridgeInstanceId, std::string_view documentId,
                            std::string_view payloadJson);

}  // namespace Korvane
