#pragma once
// The outcome of one protocol 2.1 command: the receipt that the ledger stores and the page
// receives in "cad.receipt" and "cad.receipt.query.result". Plain values; copying copies
// every part. Every part after status is optional and absent by default.

#include "Foundation/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::CadV2 {

struct ChangeSummary {
  std::vector<std::string> createdIds;
  std::vector<std::string> modifiedIds;
  std::vector<std::string> deletedIds;
  std::int32_t created = 0;
  std::int32_t modified = 0;
  std::int32_t deleted = 0;
  // Set when the id lists were emptied to fit a message; the counts stay as stored.
  bool truncated = false;
};

struct UndoUnit {
  std::optional<std::string> unitId;
  std::string label;
  bool onTop = false;
};

struct SnapshotRef {
  std::string id;
  std::int64_t ms = 0;
  std::optional<std::int64_t> bytes;
  std::string mode;
};

struct CommandOutput {
  std::optional<JsonValue> json;
  std::optional<std::string> text;
  bool truncated = false;
};

struct ScreenFinding {
  std::string rule;
  std::string match;
};

struct ScreenSummary {
  bool blocked = false;
  std::vector<ScreenFinding> findings;
};

struct RestoreInfo {
  std::string snapshotId;
  bool atOwnPath = false;
};

struct LedgerSummary {
  std::string status;
  std::optional<std::string> reasonCode;
  std::string receivedAt;
  std::optional<bool> documentChanged;
};

struct ScopeViolation {
  std::vector<std::string> modified;
  std::vector<std::string> deleted;
  bool truncated = false;
  std::int32_t count = 0;  // offending ids before the lists were cut; not written to JSON
};

struct CaptureInfo {
  std::string captureId;
  std::string view;
  std::string format;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytes = 0;
  std::string sha256;
  std::int32_t chunks = 0;
};

struct LostEdits {
  std::int32_t count = 0;
  std::vector<std::string> labels;
  bool truncated = false;
  bool exact = true;
};

struct FallbackInfo {
  std::optional<std::string> snapshotId;
  std::string reason;
  std::optional<LostEdits> lostEdits;
};

struct ReceiptPayload {
  std::string commandId;
  std::string kind = "archicad";
  std::string status = "rejected";  // "succeeded", "failed", "rejected" or "unknown"
  std::optional<std::string> reasonCode;
  std::optional<std::string> message;
  std::optional<std::int64_t> durationMs;
  std::optional<ChangeSummary> changed;
  std::optional<UndoUnit> undo;
  std::optional<SnapshotRef> snapshot;
  std::optional<CommandOutput> output;
  std::optional<std::string> documentRevisionAfter;
  std::optional<ScreenSummary> screen;
  std::optional<std::vector<std::string>> undone;
  std::optional<RestoreInfo> restored;
  std::optional<LedgerSummary> ledger;
  std::optional<bool> documentChanged;
  std::optional<ScopeViolation> scopeViolation;
  std::optional<CaptureInfo> capture;
  std::optional<FallbackInfo> fallback;
  std::optional<LostEdits> lostEdits;
};

}  // namespace Korvane::CadV2
