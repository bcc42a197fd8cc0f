// The protocol 1 reader and its messages on arbitrary page texts: the strict object reader
// (nested objects read again as the validators do), the client announcement and the three
// requests checked against a fixed palette, clock and revision, and the time reader. The
// answers the palette writes back go through the envelope writer with the input's pieces.

#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "Fuzz/FuzzSupport.h"
#include "Palette/V1Envelope.h"
#include "Palette/V1Json.h"
#include "Palette/V1Messages.h"
#include "Palette/V1Time.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Korvane;
using KorvaneFuzz::AllJsonTexts;
using KorvaneFuzz::Check;
using KorvaneFuzz::SplitAtNul;

// The seeds carry these, so the fuzzer starts from requests that pass.
constexpr char kBridge[] = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
constexpr char kDocument[] = "doc-7";
constexpr char kRevision[] = "r0a1b2c3d-4";
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15T08:00:00Z

bool IsKnownCode(const std::string& code) {
  for (const char* known : {"INVALID_REQUEST", "UNSUPPORTED", "EXPIRED", "UNTRUSTED_ORIGIN", "STALE_DOCUMENT"}) {
    if (code == known) return true;
  }
  return false;
}

// Every nested object reads again the way the validators read one, a few levels down.
void WalkObject(const V1Object& object, int depth) {
  for (const auto& [key, value] : object) {
    if (value.type == V1Value::Object || value.type == V1Value::Array) {
      Check(value.text.size() >= 2);
      Check(value.text.front() == (value.type == V1Value::Object ? '{' : '['));
      Check(value.text.back() == (value.type == V1Value::Object ? '}' : ']'));
    }
    if (value.type == V1Value::Object && depth < 4) {
      if (const auto inner = V1Json::GetObject(object, key)) WalkObject(*inner, depth + 1);
    }
  }
}

void CheckRequest(const V1RequestResult& result, bool revisionNull) {
  if (!result.ok) {
    Check(IsKnownCode(result.code));
    return;
  }
  Check(result.code == "OK");
  Check(result.request.kind >= 0 && result.request.kind <= 2);
  Check(result.request.bridgeInstanceId == kBridge && result.request.documentId == kDocument);
  Check(result.request.revisionIsNull == revisionNull);
  Check(revisionNull || result.request.revision == kRevision);
}

// A time it accepts formats back to the same seconds.
void CheckTime(std::string_view text) {
  const std::optional<std::int64_t> seconds = ParseRfc3339(text);
  if (!seconds) return;
  Check(*seconds >= DaysBeforeYear(2020) * 86400);
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char written[32];
  Check(std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%S", &utc) == 19);
  Check(text.substr(0, 19) == written);
}

// The answer's envelope with pieces of the input as its texts stays one JSON object that
// gives them back, whenever each piece is a text JSON can carry.
void CheckEnvelope(std::string_view text) {
  const std::vector<std::string> pieces = SplitAtNul(text, 5);
  if (!AllJsonTexts(pieces)) return;
  const std::string envelope = WriteV1Envelope(pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], "{}");
  const JsonParseResult parsed = ParseJson(envelope, 8, false);
  Check(parsed.ok && parsed.value.IsObject());
  const JsonValue* type = parsed.value.Find("type");
  const JsonValue* id = parsed.value.Find("id");
  Check(type != nullptr && type->Text() == pieces[0] && id != nullptr && id->Text() == pieces[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<V1Object> object = V1Json::ParseObject(text)) WalkObject(*object, 0);

  const ClientReadyResult ready = ParseClientReady(text, kNow);
  Check(ready.ok ? ready.code == "OK" && IsCanonicalUuid(ready.id) : IsKnownCode(ready.code));

  CheckRequest(ParseSelectionRequest(text, kBridge, kDocument, true, "", kNow), true);
  CheckRequest(ParseSelectionRequest(text, kBridge, kDocument, false, kRevision, kNow), false);

  CheckTime(text);
  CheckEnvelope(text);
  return 0;
}
