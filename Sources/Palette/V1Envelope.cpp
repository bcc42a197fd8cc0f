#include "Palette/V1Envelope.h"

namespace Korvane {

std::string V1JsonEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string WriteV1Envelope(std::string_view type, std::string_view id, std::string_view issuedAt,
                            std::string_view bridgeInstanceId, std::string_view documentId,
                            std::string_view payloadJson) {
  std::string out = "{\"v\":1,\"type\":";
  out += V1JsonEscape(type);
  out += ",\"id\":";
  out += V1JsonEscape(id);
  out += ",\"issuedAt\":";
  out += V1JsonEscape(issuedAt);
  out += ",\"host\":{\"bridgeInstanceId\":";
  out += V1JsonEscape(bridgeInstanceId);
  out += ",\"kind\":\"archicad\"},\"document\":{\"id\":";
  out += V1JsonEscape(documentId);
  out += ",\"revision\":null},\"payload\":";
  out += payloadJson;
  out += "}";
  return out;
}

}  // namespace Korvane
