/*
 * Turns protocol traffic into one-line JSON events for a developer log that an environment
 * variable switches on. Each event passes from a HostLog function through its Json builder to
 * EmitHostLog, which prefixes it and hands it to the installed sink. Builders copy a text value
 * only if it has the expected shape or stands in a known list. The switch and the sink share one
 * mutex, and exceptions end here, so logging cannot break the caller.
 */
#include "Shell/DeveloperHostLog.h"

#include "Shell/EnvGuard.h"
#include "Shell/ProtocolShapes.h"

#include "Foundation/JsonValue.h"
#include "Foundation/TextShapes.h"

#include <cstring>
#include <mutex>

namespace Korvane {
namespace {

std::mutex g_mutex;
int g_switch = -1;  // -1 not yet read, then 0 off or 1 on; guarded by g_mutex
std::function<void(const std::string&)> g_sink;  // guarded by g_mutex

constexpr std::size_t kMaxScreenedBytes = 160;

// The page's session id: 1-128 letters, digits, '_' and '-'.
bool IsSessionIdShape(std::string_view s) { return !s.empty() && s.size() <= 128 && AllOf(s, IsIdChar); }

// "cad." then one to four words of a-z joined by '.'.
bool IsTypeShape(std::string_view s) {
  // Text shorter than four characters is fine here: substr from 0 never throws, it just yields a
  // shorter piece that fails the comparison.
  if (s.substr(0, 4) != "cad.") return false;
  s.remove_prefix(4);
  int words = 0;
  for (;;) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= 'a' && s[n] <= 'z') ++n;
    // An empty word ends the check, so "cad.", "cad..x" and "cad.x." all fail. "cad.receipt.query"
    // takes "receipt", drops the dot, takes "query" and passes with two words.
    if (n == 0) return false;
    ++words;
    s.remove_prefix(n);
    if (s.empty()) return words <= 4;
    if (s.front() != '.') return false;
    s.remove_prefix(1);
  }
}

bool IsUuidShape(std::string_view s) { return HasUuidShape(s, IsHexDigit); }

bool IsReasonCodeShape(std::string_view s) {
  const auto isCodeChar = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  // INVALID_REQUEST passes; a digit, a lower-case letter or a leading '_' fails.
  return s.size() >= 2 && s.size() <= 48 && s[0] != '_' && AllOf(s, isCodeChar);
}

JsonValue Screened(std::string_view value, bool (*shape)(std::string_view)) {
  // The length is tested first, so a shape test never scans oversized text. Refused text becomes
  // an empty JsonValue and is not quoted, truncated or reported.
  if (value.size() <= kMaxScreenedBytes && shape(value)) {
    return JsonValue::MakeString(std::string(value));
  }
  return JsonValue();
}

JsonValue Chosen(std::string_view value, const CadV2::WordList& list) {
  return CadV2::ContainsString(list, value) ? JsonValue::MakeString(std::string(value)) : JsonValue();
}

JsonValue Event(const char* name) {
  JsonValue event = JsonValue::MakeObject();
  event.Set("ev", JsonValue::MakeString(name));
  return event;
}

std::string Text(const JsonValue& value) {
  std::string out;
  value.WriteTo(out);
  return out;
}

}  // namespace

bool HostLogEnabled() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The environment is read once, on the first call; later changes to the variable have no effect.
  // Only the exact text "1" switches the log on, so "true" or "01" leaves it off.
  if (g_switch < 0) {
    const char* value = GetEnvGuarded("KORVANE_DEV_HOST_LOG");
    g_switch = (value != nullptr && std::strcmp(value, "1") == 0) ? 1 : 0;
  }
  return g_switch == 1;
}

void SetHostLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void EmitHostLog(const std::string& json) {
  // This must come before the lock below: HostLogEnabled takes g_mutex itself, and a std::mutex
  // cannot be locked twice by one thread.
  if (!HostLogEnabled()) {
    return;
  }
  try {
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The copy keeps the callable alive if another thread replaces the sink during the call. A
      // sink just replaced can therefore still receive a line.
      sink = g_sink;
    }
    // Called outside the lock: the sink takes the production log's and the application log's.
    if (sink) {
      sink("HOSTLOG " + json);
    }
  } catch (...) {
  }
}

std::string HostLogInJson(std::string_view sessionId, std::string_view type, std::string_view id,
                          std::string_view kind, std::string_view commandId, std::string_view revision) {
  JsonValue event = Event("in");
  event.Set("sessionId", Screened(sessionId, IsSessionIdShape));
  event.Set("type", Screened(type, IsTypeShape));
  event.Set("id", Screened(id, IsUuidShape));
  event.Set("kind", Chosen(kind, CadV2::kCommandKinds));
  event.Set("commandId", Screened(commandId, CadV2::IsCommandId));
  event.Set("revision", Screened(revision, CadV2::IsRevision));
  return Text(event);
}

// The seven text arguments have one type, so swapping two still compiles. The two revisions even
// share a rule, so screening would not reveal their swap.
std::string HostLogReceiptJson(std::string_view sessionId, std::string_view commandId, std::string_view kind,
                               std::string_view status, std::string_view reasonCode, std::string_view revision,
                               std::string_view documentRevisionAfter, std::optional<bool> documentChanged) {
  JsonValue event = Event("receipt");
  event.Set("sessionId", Screened(sessionId, IsSessionIdShape));
  event.Set("commandId", Screened(commandId, CadV2::IsCommandId));
  event.Set("kind", Chosen(kind, CadV2::kCommandKinds));
  event.Set("status", Chosen(status, CadV2::kReceiptStatuses));
  event.Set("reasonCode", Screened(reasonCode, IsReasonCodeShape));
  event.Set("revision", Screened(revision, CadV2::IsRevision));
  event.Set("documentRevisionAfter", Screened(documentRevisionAfter, CadV2::IsRevision));
  // Three outcomes stay distinct: true, false, and an empty value when the caller gave none.
  event.Set("documentChanged", documentChanged ? JsonValue::MakeBool(*documentChanged) : JsonValue());
  return Text(event);
}

std::string HostLogRevisionJson(std::string_view sessionId, std::string_view revision, std::string_view cause) {
  JsonValue event = Event("revision");
  event.Set("sessionId", Screened(sessionId, IsSessionIdShape));
  event.Set("revision", Screened(revision, CadV2::IsRevision));
  event.Set("cause", Chosen(cause, CadV2::kDocumentChangeCauses));
  return Text(event);
}

void HostLogIn(std::string_view sessionId, std::string_view type, std::string_view id, std::string_view kind,
               std::string_view commandId, std::string_view revision) {
  // Skips building the JSON when the log is off.
  if (!HostLogEnabled()) return;
  // The JSON is built before EmitHostLog is entered, so that function's own try does not cover a
  // failure here, such as running out of memory. The event is then dropped.
  try {
    EmitHostLog(HostLogInJson(sessionId, type, id, kind, commandId, revision));
  } catch (...) {
  }
}

void HostLogReceipt(std::string_view sessionId, std::string_view commandId, std::string_view kind,
                    std::string_view status, std::string_view reasonCode, std::string_view revision,
                    std::string_view documentRevisionAfter, std::optional<bool> documentChanged) {
  if (!HostLogEnabled()) return;
  try {
    EmitHostLog(HostLogReceiptJson(sessionId, commandId, kind, status, reasonCode, revision, documentRevisionAfter,
                                   documentChanged));
  } catch (...) {
  }
}

void HostLogRevision(std::string_view sessionId, std::string_view revision, std::string_view cause) {
  if (!HostLogEnabled()) return;
  try {
    EmitHostLog(HostLogRevisionJson(sessionId, revision, cause));
  } catch (...) {
  }
}

}  // namespace Korvane
