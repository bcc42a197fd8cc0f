#pragma once
// What an undo of our own actions would do: take the listed actions back by deleting the
// listed elements, or refuse with a reason code, one sentence and, where a snapshot restore
// could still repair things, the snapshot to offer instead.

#include <optional>
#include <string>
#include <vector>

#include "Protocol/ReceiptPayload.h"  // FallbackInfo

namespace Korvane::CadV2 {

struct UndoPlan {
  std::string method;  // "compensate", "NOT_FOUND", "UNDO_LOST" or "NOT_ON_TOP"
  std::string message;
  std::vector<std::string> commandIds;  // the actions taken back, newest first
  std::vector<std::string> elementIds;  // normalised; only for "compensate"
  std::optional<FallbackInfo> fallback;  // only for "UNDO_LOST" and "NOT_ON_TOP"
};

}  // namespace Korvane::CadV2
