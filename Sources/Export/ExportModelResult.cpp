/*
 * Builds the receipts and user texts of export_model from plain values, without any shared state.
 * A success receipt carries the summary as JSON, written by WriteExportModelResult with the
 * rounding and cutting helpers above it; a failure receipt carries a reason code and one of the
 * texts at the end. Numbers and texts are brought into a form the receipt can hold here, so
 * callers pass raw values.
 */
#include "Export/ExportModelResult.h"

#include "Foundation/FixedDecimals.h"
#include "Foundation/Utf16.h"

#include <cmath>

namespace Korvane::CadV2 {

namespace {

// Only an empty text takes the fallback, which is returned uncut; the field is thus never empty
// for lack of input.
std::string CutOr(const std::string& text, std::size_t units, const char* fallback) {
  return text.empty() ? std::string(fallback) : TruncateUtf16(text, units, "");
}

}  // namespace

// JSON has no NaN or infinity, hence the 0. Otherwise 1.2345678 is scaled to 1234567.8, rounded to
// 1234568 and divided back to 1.234568.
double RoundToMicro(double value) {
  if (!std::isfinite(value)) return 0.0;
  return std::round(value * 1000000.0) / 1000000.0;
}

// The keys are positional and say nothing about the axes: for a size, "y" holds the height.
JsonValue WriteXyzJson(double x, double y, double z) {
  JsonValue object = JsonValue::MakeObject();
  object.Set("x", JsonValue::MakeNumber(RoundToMicro(x)));
  object.Set("y", JsonValue::MakeNumber(RoundToMicro(y)));
  object.Set("z", JsonValue::MakeNumber(RoundToMicro(z)));
  return object;
}

// Lets a reader tell a missing name from a real one, where CutOr would put in a default.
JsonValue TextOrNullJson(const std::string& text, std::size_t maxUnits) {
  if (text.empty()) return JsonValue();
  return JsonValue::MakeString(TruncateUtf16(text, maxUnits, ""));
}

// 12.0 is first "12.0" and then "12", while 12.5 keeps its decimal; 0.04 rounds to "0.0" and ends
// as "0".
std::string FormatOneDecimal(double value) {
  if (!std::isfinite(value)) return "0";
  std::string text = FixedDecimals(value, 1);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

JsonValue WriteExportModelResult(const ExportModelSummary& summary) {
  JsonValue object = JsonValue::MakeObject();
  object.Set("modelId", JsonValue::MakeString(summary.modelId));
  object.Set("bytes", JsonValue::MakeInt(static_cast<std::int64_t>(summary.bytes)));
  object.Set("sha256", JsonValue::MakeString(summary.sha256));
  object.Set("triangleCount", JsonValue::MakeInt(static_cast<std::int64_t>(summary.triangleCount)));
  object.Set("bboxM", WriteXyzJson(summary.bboxM[0], summary.bboxM[1], summary.bboxM[2]));
  object.Set("originalOffsetM",
             WriteXyzJson(summary.originalOffsetM[0], summary.originalOffsetM[1], summary.originalOffsetM[2]));
  // File name and versions always come out as strings, through a fallback; project and view name
  // may be null.
  object.Set("fileName", JsonValue::MakeString(CutOr(summary.fileName, 1024, "archicad-model.glb")));
  object.Set("projectName", TextOrNullJson(summary.projectName, 1024));
  object.Set("viewName", TextOrNullJson(summary.viewName, 1024));
  object.Set("pluginVersion", JsonValue::MakeString(CutOr(summary.pluginVersion, 64, "unknown")));
  object.Set("appVersion", JsonValue::MakeString(CutOr(summary.appVersion, 64, "Archicad")));
  // Always written, and always null.
  object.Set("geo", JsonValue());
  return object;
}

// Leaves output unset. documentChanged is passed through as given, so an empty optional stays
// empty.
ReceiptPayload MakeExportModelFailure(const std::string& commandId, const std::string& reasonCode,
                                      const std::string& message, std::int64_t durationMs,
                                      std::optional<bool> documentChanged) {
  ReceiptPayload receipt;
  receipt.kind = "export_model";
  receipt.commandId = commandId;
  receipt.status = "failed";
  receipt.reasonCode = reasonCode;
  receipt.message = message;
  receipt.durationMs = durationMs;
  receipt.documentChanged = documentChanged;
  return receipt;
}

// Sets no reason code, and states that the document is unchanged, as exporting only reads the
// model.
ReceiptPayload MakeExportModelSuccess(const std::string& commandId, std::int64_t durationMs,
                                      const ExportModelSummary& summary, const std::string& userText) {
  ReceiptPayload receipt;
  receipt.kind = "export_model";
  receipt.commandId = commandId;
  receipt.status = "succeeded";
  receipt.message = userText;
  receipt.durationMs = durationMs;
  CommandOutput output;
  output.json = WriteExportModelResult(summary);
  receipt.output = std::move(output);
  receipt.documentChanged = false;
  return receipt;
}

// Dividing by 1000.0 keeps the fraction: 90000 gives "90" and 1500 gives "1.5".
std::string ExportTookTooLongText(std::int32_t timeBudgetMs) {
  return "The export took longer than " + FormatOneDecimal(timeBudgetMs / 1000.0) +
         " s. Hide part of the model and try again.";
}

// Names the limit, not the model's own size: 52428800 gives "50".
std::string ModelTooLargeText(std::uint64_t maxBytes) {
  return "The model is too large to send (over " + FormatOneDecimal(static_cast<double>(maxBytes) / 1048576.0) +
         " MB). Hide part of it and try again.";
}

// A status of 0 means that no HTTP answer was received.
std::string UploadFailedText(std::int32_t httpStatus) {
  return "The model could not be uploaded (HTTP " + std::to_string(httpStatus) + ").";
}

}  // namespace Korvane::CadV2
