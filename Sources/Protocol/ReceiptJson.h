#pragma once
// The JSON form of a receipt: all 20 keys, always present, in a fixed order; absent parts are
// null; long texts and lists are cut by fixed per-part limits. Never fails.

#include "Foundation/JsonValue.h"
#include "Protocol/ReceiptPayload.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane::CadV2 {

JsonValue WriteReceiptPayload(const ReceiptPayload& receipt);

JsonValue OptionalTextJson(const std::optional<std::string>& text);
JsonValue OptionalBoolJson(const std::optional<bool>& value);
// At most the first count texts, each cut to units UTF-16 units with "…[truncated]".
JsonValue TextArrayJson(const std::vector<std::string>& texts, std::size_t count, std::size_t units);

}  // namespace Korvane::CadV2
