#pragma once
// The texts of the model send: the begin and confirm bodies, the reading of the backend's
// answers, the user-facing size and server texts, and the upload progress steps. Pure
// functions; any thread.

#include <cstdint>
#include <string>

namespace Korvane::SendModelText {

struct Begin {
  std::string source = "archicad";
  std::string fileName;
  std::uint32_t triangleCount = 0;
  double bboxM[3] = {0.0, 0.0, 0.0};
  double originalOffsetM[3] = {0.0, 0.0, 0.0};
  std::string projectName, viewName, pluginVersion, appVersion;
};

std::string WriteBeginJson(const Begin& begin);
std::string WriteConfirmJson(const std::string& modelId);
std::string EscapeJsonText(const std::string& text);
std::string FormatJsonNumber(double value);
// The string value of the body's top-level member `key` (the first of that name); empty
// when the body is no JSON object, or the member is missing or no string.
std::string AnswerStringField(const std::string& body, const std::string& key);

// What the begin answer names: the model's id, where its file goes and the backend's key.
struct BeginAnswer {
  std::string modelId;    // "model_id"
  std::string uploadUrl;  // "upload_url"
  std::string key;        // "key"
};
BeginAnswer ReadBeginAnswer(const std::string& body);
// What of a server answer may be shown to the user; empty when nothing.
std::string ServerMessageText(std::int32_t status, const std::string& body);
std::string FormatByteSize(std::uint64_t bytes);
// 30 to 90 over the PUT.
int UploadProgressPercent(std::uint64_t sent, std::uint64_t total);

// At most one progress step per 250 ms, and only when the percentage grew.
struct ProgressThrottle {
  std::int32_t lastPercent = 30;
  std::int64_t lastTimeNs = 0;
  std::int64_t minIntervalNs = 250000000;
  bool ShouldPost(int percent, std::int64_t nowNs);
};

}  // namespace Korvane::SendModelText
