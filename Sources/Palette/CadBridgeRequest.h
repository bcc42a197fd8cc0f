#pragma once
// The palette's one entry for every text the page posts through postCadMessage: refused
// without a trusted, ready page; protocol 2.1 texts go on to the write host; protocol 1 is
// answered here from host queries. Main thread, inside the page object's callback.

#include <string>

namespace Korvane {

class WebAppPalette;

// True when the text was taken (routed, announced or answered), false when refused.
[[nodiscard]] bool HandleCadBridgeRequest(WebAppPalette& palette, const std::string& text);

// The payloads of the three protocol 1 results.
std::string StatusPayload();
std::string SnapshotPayload(const std::string& documentId);
std::string SelectionPayload(const std::string& bridgeInstanceId);

}  // namespace Korvane
