/*
 * Joins fixed key text and quoted arguments into one JSON message, without checking the arguments.
 */
#include "Palette/V1Envelope.h"

#include "Foundation/JsonWrite.h"

namespace Korvane {

std::string WriteV1Envelope(std::string_view type, std::string_view id, std::string_view issuedAt,
                            std::string_view bridgeInstanceId, std::string_view documentId,
                            std::string_view payloadJson) {
  std::string out = "{\"v\":1,\"type\":";
  out += JsonQuote(type);
  out += ",\"id\":";
  out += JsonQuote(id);
  out += ",\"issuedAt\":";
  out += JsonQuote(issuedAt);
  out += ",\"host\":{\"bridgeInstanceId\":";
  out += JsonQuote(bridgeInstanceId);
  out += ",\"kind\":\"archicad\"},\"document\":{\"id\":";
  out += JsonQuote(documentId);
  out += ",\"revision\":null},\"payload\":";
  // Not passed through JsonQuote, which would turn the object into a string. An empty payload
  // would leave the key without a value.
  out += payloadJson;
  out += "}";
  return out;
}

}  // namespace Korvane
