#pragma once
// What an export_model receipt says: the JSON output of a successful upload, the two receipt
// constructors and the user texts of the failures. Pure functions; any thread.

#include "Foundation/JsonValue.h"
#include "Protocol/ReceiptPayload.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

struct ExportModelSummary {
  std::string modelId;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lowercase hex characters
  std::uint64_t triangleCount = 0;
  double bboxM[3] = {0.0, 0.0, 0.0};            // width, height, depth in metres
  double originalOffsetM[3] = {0.0, 0.0, 0.0};  // host point subtracted from every position
  std::string fileName, projectName, viewName, pluginVersion, appVersion;
};

JsonValue WriteExportModelResult(const ExportModelSummary& summary);
JsonValue WriteXyzJson(double x, double y, double z);
// Null for an empty text; else the text cut to maxUnits UTF-16 units.
JsonValue TextOrNullJson(const std::string& text, std::size_t maxUnits);
// Non-finite gives 0; else rounded to six decimals, halves away from zero.
double RoundToMicro(double value);
// "%.1f" without a trailing ".0"; non-finite gives "0".
std::string FormatOneDecimal(double value);

ReceiptPayload MakeExportModelFailure(const std::string& commandId, const std::string& reasonCode,
                                      const std::string& message, std::int64_t durationMs,
                                      std::optional<bool> documentChanged);
ReceiptPayload MakeExportModelSuccess(const std::string& commandId, std::int64_t durationMs,
                                      const ExportModelSummary& summary, const std::string& userText);

std::string ExportTookTooLongText(std::int32_t timeBudgetMs);
std::string ModelTooLargeText(std::uint64_t maxBytes);
std::string UploadFailedText(std::int32_t httpStatus);

}  // namespace Korvane::CadV2
