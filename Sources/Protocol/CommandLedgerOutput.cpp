#include "Protocol/CommandLedgerOutput.h"

#include "Foundation/ParseJson.h"

#include <algorithm>

namespace Korvane::CadV2 {
namespace {

int NestingDepth(const JsonValue& value) {
  int deepest = 0;
  for (const JsonValue& item : value.Items()) deepest = std::max(deepest, NestingDepth(item));
  for (const JsonMember& member : value.Members()) deepest = std::max(deepest, NestingDepth(member.Value()));
  return value.IsArray() || value.IsObject() ? deepest + 1 : 0;
}

// A text only gives the value back when reading it writes the same bytes: a number such as
// -0.0 is written "-0", which reads as the integer 0, and a text with bytes that are not UTF-8
// is written but not read.
bool ReadsBackTheSame(const std::string& text, int depth) {
  const JsonParseResult parsed = ParseJson(text, depth, false);
  return parsed.ok && parsed.value.ToString() == text;
}

}  // namespace

StoredOutput::StoredOutput(const CommandOutput& output) : text_(output.text), truncated_(output.truncated) {
  if (text_.has_value()) text_->shrink_to_fit();
  if (!output.json.has_value()) return;
  std::string jsonText = output.json->ToString();
  const int depth = NestingDepth(*output.json);
  if (jsonText.size() < output.json->CopyBytes() && ReadsBackTheSame(jsonText, depth)) {
    jsonText.shrink_to_fit();
    jsonText_ = std::move(jsonText);
    jsonDepth_ = depth;
    return;
  }
  json_ = *output.json;
}

CommandOutput StoredOutput::Output() const {
  CommandOutput output{json_, text_, truncated_};
  if (jsonText_.has_value()) output.json = std::move(ParseJson(*jsonText_, jsonDepth_, false).value);
  return output;
}

}  // namespace Korvane::CadV2
