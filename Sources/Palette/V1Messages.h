#pragma once
// Validators of the page's protocol 1 messages: cad.client.ready and the three requests.
// Every malformed or unexpected text ends in a refusal code; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane {

struct [[nodiscard]] ClientReadyResult {
  bool ok = false;
  std::string code;  // "OK" or a refusal code
  std::string id;    // the message id when ok
};

struct V1Request {
  std::int32_t kind = 3;  // 0 status, 1 snapshot, 2 selection, 3 anything else
  std::string id;
  std::string bridgeInstanceId;
  std::string documentId;
  bool revisionIsNull = true;
  std::string revision;
};

struct [[nodiscard]] V1RequestResult {
  bool ok = false;
  std::string code;
  V1Request request;  // what was read before a refusal; an empty id means no answer
};

V1RequestResult MakeV1Refusal(std::string code, const V1Request* readSoFar = nullptr);

// 36 characters, '-' at 8, 13, 18 and 23, hexadecimal digits of either case elsewhere.
bool IsCanonicalUuid(std::string_view text);
// 1 to 65536 bytes: the limit of every protocol 1 text to the page.
bool IsV1MessageSize(std::string_view text);
std::int32_t V1RequestKind(std::string_view type);

ClientReadyResult ParseClientReady(std::string_view text, std::int64_t nowSeconds);
// Checks status, snapshot and selection requests alike.
V1RequestResult ParseSelectionRequest(std::string_view text, const std::string& bridgeInstanceId,
                                      const std::string& documentId, bool expectRevisionNull,
                                      const std::string& expectedRevision, std::int64_t nowSeconds);

}  // namespace Korvane
