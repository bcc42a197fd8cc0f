/*
 * Validates the pieces of a message that several parsers share and copies them into plain records.
 * ParseHost and ParseDocument work alike: object test, exact key set, then each member in turn,
 * with the first failure naming the rule in error. The output record is written only after all
 * checks pass, so a failed parse leaves it as it was.
 */
#include "Protocol/EnvelopeFields.h"

#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Protocol/TextRules.h"

#include <set>

namespace Korvane::CadV2 {
namespace {

// Limits count UTF-16 units, not bytes: "é" takes two bytes in UTF-8 but counts as one unit, and
// an emoji outside the basic plane counts as two.
bool IsTextOfUnits(const JsonValue& value, std::size_t least, std::size_t most) {
  if (!value.IsString()) return false;
  const std::size_t units = Utf16Length(value.Text());
  return units >= least && units <= most;
}

}  // namespace

bool CheckExactKeys(const JsonValue& value, const WordList& keys, std::string& error) {
  // The views point into value, which must outlive the set.
  std::set<std::string_view> seen;  // views of the keys of value
  if (value.IsObject()) {
    for (const JsonMember& member : value.Members()) {
      // Unknown and repeated keys return at once, so they take precedence over missing ones. For
      // the keys id and revision, an object with id and name reports "unexpected key name", not
      // the missing revision.
      if (!ContainsString(keys, member.Key())) {
        error = "unexpected key " + TruncateUtf16(member.Key(), 120, "…");
        return false;
      }
      if (!seen.insert(member.Key()).second) {
        error = "duplicate key " + TruncateUtf16(member.Key(), 120, "…");
        return false;
      }
    }
  }
  std::string missing;
  for (const std::string& key : keys) {
    if (seen.count(key) != 0) continue;
    if (!missing.empty()) missing += ", ";
    missing += key;
  }
  if (!missing.empty()) {
    error = "missing " + missing;
    return false;
  }
  return true;
}

bool ReadTimestamp(const JsonValue& object, const char* name, std::int64_t& ticks) {
  const JsonValue& member = object.MemberOrNull(name);
  // The length test bounds the text before it reaches the time parser.
  if (!member.IsString() || member.Text().size() > 40) return false;
  return ParseRfc3339Ticks(member.Text(), ticks);
}

bool ParseHost(const JsonValue& value, Host& host, std::string& error) {
  if (!value.IsObject()) {
    error = "must be an object";
    return false;
  }
  // Exact keys are established first, so each lookup below finds a member that is present exactly
  // once.
  if (!CheckExactKeys(value, {"kind", "bridgeInstanceId", "sessionId"}, error)) return false;
  const JsonValue& kind = value.MemberOrNull("kind");
  if (!kind.IsString() || !ContainsString(HostKinds(), kind.Text())) {
    error = "kind";
    return false;
  }
  const JsonValue& bridge = value.MemberOrNull("bridgeInstanceId");
  if (!IsTextOfUnits(bridge, 1, 128)) {
    error = "bridgeInstanceId";
    return false;
  }
  const JsonValue& session = value.MemberOrNull("sessionId");
  if (!IsTextOfUnits(session, 1, 128)) {
    error = "sessionId";
    return false;
  }
  host.kind = kind.Text();
  host.bridgeInstanceId = bridge.Text();
  host.sessionId = session.Text();
  return true;
}

bool ParseDocument(const JsonValue& value, Document& document, std::string& error) {
  if (!value.IsObject()) {
    error = "must be an object";
    return false;
  }
  if (!CheckExactKeys(value, {"id", "revision"}, error)) return false;
  const JsonValue& id = value.MemberOrNull("id");
  if (!IsTextOfUnits(id, 1, 256)) {
    error = "id";
    return false;
  }
  const JsonValue& revision = value.MemberOrNull("revision");
  // A null or empty revision is refused here, although Document::ToJson can write null for one.
  if (!revision.IsString() || !IsRevision(revision.Text())) {
    error = "revision must be r<8 hex>-<n> (bridge protocol 2.1)";
    return false;
  }
  document.id = id.Text();
  document.revision = revision.Text();
  return true;
}

}  // namespace Korvane::CadV2
