#include "Shell/DeveloperHostLog.h"

#include "Shell/EnvGuard.h"

#include "Foundation/JsonValue.h"

#include <array>
#include <cstring>
#include <mutex>

namespace Korvane {
namespace {

std::mutex g_mutex;
int g_switch = -1;  // -1 not yet read, then 0 off or 1 on; guarded by g_mutex
std::function<void(const std::string&)> g_sink;  // guarded by g_mutex

constexpr std::size_t kMaxScreenedBytes = 160;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsAnyHex(char c) { return IsLowerHex(c) || (c >= 'A' && c <= 'F'); }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasUuidShape(std::string_view s, bool (*hex)(char)) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !hex(s[i])) return false;
  }
  return true;
}

bool IsSessionIdShape(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    if (!(IsLowerLetter(c) || IsUpperLetter(c) || IsDigit(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

// "cad." then one to four words of a-z joined by '.'.
bool IsTypeShape(std::string_view s) {
  if (s.substr(0, 4) != "cad.") return false;
  s.remove_prefix(4);
  int words = 0;
  for (;;) {
    std::size_t n = 0;
    while (n < s.size() && IsLowerLetter(s[n])) ++n;
    if (n == 0) return false;
    ++words;
    s.remove_prefix(n);
    if (s.empty()) return words <= 4;
    if (s.front() != '.') return false;
    s.remove_prefix(1);
  }
}

bool IsCommandIdShape(std::string_view s) { return s.size() == 40 && s.substr(0, 4) == "cmd_" && HasUuidShape(s.substr(4), IsLowerHex); }

bool IsRevisionShape(std::string_view s) {
  if (s.size() < 11 || s.size() > 25 || s[0] != 'r' || s[9] != '-') return false;
  for (std::size_t i = 1; i < 9; ++i) {
    if (!IsLowerHex(s[i])) return false;
  }
  for (std::size_t i = 10; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
  }
  return true;
}

bool IsReasonCodeShape(std::string_view s) {
  if (s.size() < 2 || s.size() > 48 || !IsUpperLetter(s[0])) return false;
  for (char c : s) {
    if (!(IsUpperLetter(c) || c == '_')) return false;
  }
  return true;
}

template <std::size_t N>
bool OneOf(std::string_view s, const std::array<std::string_view, N>& list) {
  for (auto entry : list) {
    if (s == entry) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 7> kKinds = {"execute", "archicad", "undo", "restore_snapshot",
                                                    "query",   "capture",  "export_model"};
constexpr std::array<std::string_view, 4> kStatuses = {"succeeded", "rejected", "failed", "unknown"};
constexpr std::array<std::string_view, 6> kCauses = {"command", "undo", "redo", "user", "open", "restore"};

JsonValue Screened(std::string_view value, bool (*shape)(std::string_view)) {
  if (value.size() <= kMaxScreenedBytes && shape(value)) {
    return JsonValue::MakeString(std::string(value));
  }
  return JsonValue();
}

template <std::size_t N>
JsonValue Chosen(std::string_view value, const std::array<std::string_view, N>& list) {
  return OneOf(value, list) ? JsonValue::MakeString(std::string(value)) : JsonValue();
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
  if (!HostLogEnabled()) {
    return;
  }
  try {
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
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
  event.Set("id", Screened(id, [](std::string_view s) { return HasUuidShape(s, IsAnyHex); }));
  event.Set("kind", Chosen(kind, kKinds));
  event.Set("commandId", Screened(commandId, IsCommandIdShape));
  event.Set("revision", Screened(revision, IsRevisionShape));
  return Text(event);
}

std::string HostLogReceiptJson(std::string_view sessionId, std::string_view commandId, std::string_view kind,
                               std::string_view status, std::string_view reasonCode, std::string_view revision,
                               std::string_view documentRevisionAfter, std::optional<bool> documentChanged) {
  JsonValue event = Event("receipt");
  event.Set("sessionId", Screened(sessionId, IsSessionIdShape));
  event.Set("commandId", Screened(commandId, IsCommandIdShape));
  event.Set("kind", Chosen(kind, kKinds));
  event.Set("status", Chosen(status, kStatuses));
  event.Set("reasonCode", Screened(reasonCode, IsReasonCodeShape));
  event.Set("revision", Screened(revision, IsRevisionShape));
  event.Set("documentRevisionAfter", Screened(documentRevisionAfter, IsRevisionShape));
  event.Set("documentChanged", documentChanged ? JsonValue::MakeBool(*documentChanged) : JsonValue());
  return Text(event);
}

std::string HostLogRevisionJson(std::string_view sessionId, std::string_view revision, std::string_view cause) {
  JsonValue event = Event("revision");
  event.Set("sessionId", Screened(sessionId, IsSessionIdShape));
  event.Set("revision", Screened(revision, IsRevisionShape));
  event.Set("cause", Chosen(cause, kCauses));
  return Text(event);
}

void HostLogIn(std::string_view sessionId, std::string_view type, std::string_view id, std::string_view kind,
               std::string_view commandId, std::string_view revision) {
  if (!HostLogEnabled()) return;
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

std::string GetEnvText(const char* name) {
  const char* value = GetEnvGuarded(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool HasEnv(const char* name) { return GetEnvGuarded(name) != nullptr; }

}  // namespace Korvane
