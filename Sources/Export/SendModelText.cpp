/*
 * Writes the JSON bodies of begin and confirm, reads the server's answers, and words the sizes and
 * progress the user sees. The writers join text by hand, with strings passed through the escaper
 * and fractions through FormatJsonNumber. The readers share one parse that leaves an empty string
 * for whatever is missing, so callers test for empty. ProgressThrottle keeps its state in the
 * caller's object.
 */
#include "Export/SendModelText.h"

#include "Foundation/FixedDecimals.h"
#include "Foundation/JsonWrite.h"
#include "Foundation/ParseJson.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace Korvane::SendModelText {
namespace {

std::string Quoted(const std::string& text) { return "\"" + EscapeJsonText(text) + "\""; }

// An unknown name is sent as a bare null, not as an empty string.
std::string QuotedOrNull(const std::string& text) { return text.empty() ? std::string("null") : Quoted(text); }

// Nesting an answer may have; anything deeper is no answer of this backend.
constexpr int kAnswerDepth = 32;

// One parse of the body; the top-level string member of each key, or empty.
std::vector<std::string> TopLevelStrings(const std::string& body, std::span<const std::string> keys) {
  // Sized before parsing, so callers may index the result by key position even when the body is no
  // JSON.
  std::vector<std::string> values(keys.size());
  const JsonParseResult parsed = ParseJson(body, kAnswerDepth, true);
  if (!parsed.ok || !parsed.value.IsObject()) return values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const JsonValue* member = parsed.value.Find(keys[i]);
    if (member != nullptr && member->IsString()) values[i] = member->Text();
  }
  return values;
}

std::string Vector3(const double (&v)[3]) {
  return "{\"x\":" + FormatJsonNumber(v[0]) + ",\"y\":" + FormatJsonNumber(v[1]) + ",\"z\":" + FormatJsonNumber(v[2]) +
         "}";
}

}  // namespace

std::string EscapeJsonText(const std::string& text) {
  std::string out;
  WriteJsonStringContent(text, out);
  return out;
}

std::string FormatJsonNumber(double value) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(value)) {
    return "0";
  }
  // With a point whatever the process locale: the backend reads these as JSON numbers.
  std::string text = FixedDecimals(value, 6);
  // Trims 12.500000 to 12.5 and 3.000000 to 3. Without the test for a point, 100 would lose its
  // own zeros.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A tiny negative value printed as -0.000000 is trimmed to -0 and sent as 0.
  if (text.empty() || text == "-" || text == "-0") {
    return "0";
  }
  return text;
}

std::string WriteBeginJson(const Begin& begin) {
  std::string out;
  out.reserve(512);
  out += "{\"phase\":\"begin\",\"source\":" + Quoted(begin.source);
  out += ",\"file_name\":" + Quoted(begin.fileName);
  out += ",\"triangle_count\":" + std::to_string(begin.triangleCount);
  out += ",\"bbox_m\":" + Vector3(begin.bboxM);
  out += ",\"original_offset_m\":" + Vector3(begin.originalOffsetM);
  out += ",\"project_name\":" + QuotedOrNull(begin.projectName);
  out += ",\"view_name\":" + QuotedOrNull(begin.viewName);
  out += ",\"plugin_version\":" + Quoted(begin.pluginVersion);
  out += ",\"app_version\":" + Quoted(begin.appVersion) + "}";
  return out;
}

std::string WriteConfirmJson(const std::string& modelId) {
  return "{\"phase\":\"confirm\",\"model_id\":" + Quoted(modelId) + "}";
}

std::string AnswerStringField(const std::string& body, const std::string& key) {
  return TopLevelStrings(body, {&key, 1})[0];
}

BeginAnswer ReadBeginAnswer(const std::string& body) {
  // The order here must match the indexes used below.
  static const std::string keys[] = {"model_id", "upload_url", "key"};
  std::vector<std::string> values = TopLevelStrings(body, keys);
  return BeginAnswer{std::move(values[0]), std::move(values[1]), std::move(values[2])};
}

std::string ServerMessageText(std::int32_t status, const std::string& body) {
  // The body of a 5xx answer is not shown; the user gets a fixed text.
  if (status >= 500) {
    return "Something went wrong on our side. Try again in a moment.";
  }
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  // From a JSON object just its "message" is shown, and nothing when that is missing.
  if (body[first] == '{') {
    return AnswerStringField(body, "message");
  }
  if (body[first] == '<') {
    return {};  // an HTML page is never shown
  }
  std::string text = body.substr(first);
  if (text.size() > 300) {
    text = text.substr(0, 300) + "...";
  }
  return text;
}

std::string FormatByteSize(std::uint64_t bytes) {
  // 2048 bytes give "2 KB" and 1572864 give "1.5 MB".
  if (bytes < 1048576) {
    return FixedDecimals(static_cast<double>(bytes) / 1024.0, 0) + " KB";
  }
  return FixedDecimals(static_cast<double>(bytes) / 1048576.0, 1) + " MB";
}

int UploadProgressPercent(std::uint64_t sent, std::uint64_t total) {
  // Avoids a division by zero.
  if (total == 0) {
    return 30;
  }
  // Multiplies before dividing, so the fraction is kept: 50 of 200 bytes gives 45. The min holds
  // the result at 90.
  return 30 + static_cast<int>(std::min(sent, total) * 60 / total);
}

bool ProgressThrottle::ShouldPost(int percent, std::int64_t nowNs) {
  // A refused step is not recorded. With 31 percent at 100 ms refused, 34 at 260 ms is still
  // compared with 30 and passes.
  if (percent <= lastPercent || nowNs - lastTimeNs < minIntervalNs) {
    return false;
  }
  lastPercent = percent;
  lastTimeNs = nowNs;
  return true;
}

}  // namespace Korvane::SendModelText
