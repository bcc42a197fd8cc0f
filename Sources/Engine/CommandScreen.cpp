/*
 * Judges a command list by its names and parameters alone and lets the whole list through or
 * refuses it whole. The checks go from general to particular: the allow-list, the kind, a rule per
 * command, the Tapir version, the number of writes, copies in moves, and last the ids of the one
 * write. A failed stage returns at once, so later stages rely on what earlier ones proved.
 * Findings are gathered over the full list before it is refused, while the message names just the
 * first.
 */
#include "Engine/CommandScreen.h"

#include <algorithm>

#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/GuidText.h"

namespace Korvane::CadV2 {
namespace {

bool Contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The rule a command draws, or empty when it draws none.
std::string FindingRule(const HostCommandSpec& command, bool isQuery, const TapirAllowList& allowList) {
  if (command.api == "json") {
    // This JSON command is the envelope that carries add-on commands, so letting it through here
    // would run a Tapir command whose name the tapir branch below had not looked at.
    if (command.name == "API.ExecuteAddOnCommand") return "blocked:json_addon_command";
    if (!Contains(allowList.jsonApiNames, command.name)) return "unknown";
    return {};
  }
  if (command.api == "tapir") {
    // Blocked groups are asked before the read and write lists, so a name found in both draws the
    // blocked rule, which also tells the group.
    std::string group = allowList.BlockedGroup(command.name);
    if (!group.empty()) return "blocked:" + group;
    bool isWrite = allowList.IsWrite(command.name);
    if (!isWrite && !allowList.IsRead(command.name)) return "unknown";
    // A known Tapir command can still be refused in a query: a write draws read_only:write, and a
    // read outside the query reads draws read_only:selection. That same read passes in an archicad
    // step.
    if (isQuery && !allowList.IsQueryRead(command.name)) return isWrite ? "read_only:write" : "read_only:selection";
    return {};
  }
  return "unknown";
}

bool IsMoveLike(const std::string& name) {
  return name == "MoveElements" || name == "RotateElements" || name == "MirrorElements";
}

// Takes the first member, in the object's own order, whose value is an array; arrays nested deeper
// are not searched. With {"a":1,"b":[7,8],"c":[9]} the result is 2, and with no array it is 0.
std::int32_t FirstArrayLength(const JsonValue& parameters) {
  if (!parameters.IsObject()) return 0;
  for (const JsonMember& member : parameters.Members()) {
    if (member.Value().IsArray()) return static_cast<std::int32_t>(member.Value().Items().size());
  }
  return 0;
}

}  // namespace

// Changes the caller's verdict in place and returns a copy, so the findings and counts gathered so
// far travel with the refusal.
ScreenVerdict RejectVerdict(ScreenVerdict& verdict, const std::string& reasonCode, const std::string& message) {
  verdict.status = "rejected";
  verdict.reasonCode = reasonCode;
  verdict.message = message;
  return verdict;
}

ScreenVerdict ScreenCommands(const std::string& kind, const std::vector<HostCommandSpec>& commands,
                             const std::string& tapirVersion) {
  return ScreenCommandsWith(kind, commands, tapirVersion, TapirAllowList::Instance());
}

ScreenVerdict ScreenCommandsWith(const std::string& kind, const std::vector<HostCommandSpec>& commands,
                                 const std::string& tapirVersion, const TapirAllowList& allowList) {
  ScreenVerdict verdict;
  if (!allowList.ok) {
    return RejectVerdict(verdict, Reason::kBlockedApi,
                         "the Tapir allow-list could not be read (" + allowList.error + "); nothing ran");
  }
  if (kind != "archicad" && kind != "query") {
    return RejectVerdict(verdict, Reason::kUnsupported, "the command screen checks kinds archicad and query only");
  }
  if (commands.empty()) return RejectVerdict(verdict, Reason::kInvalidRequest, "no commands");

  const bool isQuery = kind == "query";
  const std::string& v = allowList.tapirVersion;
  std::string firstFinding;
  bool anyTapir = false;
  // One past the end stands for "no write". In a query it stays so, because a Tapir write there
  // draws a finding and is skipped before it is counted.
  std::size_t writeAt = commands.size();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const HostCommandSpec& command = commands[i];
    if (command.api == "tapir") anyTapir = true;
    std::string rule = FindingRule(command, isQuery, allowList);
    if (!rule.empty()) {
      std::string match = command.api + " " + command.name;
      if (firstFinding.empty()) firstFinding = match + " (" + rule + ")";
      verdict.screen.findings.push_back(ScreenFinding{rule, match});
      continue;
    }
    if (command.api == "tapir" && allowList.IsWrite(command.name)) {
      if (verdict.tapirWrites == 0) writeAt = i;
      ++verdict.tapirWrites;
    }
  }

  if (!verdict.screen.findings.empty()) {
    verdict.screen.blocked = true;
    const std::string n = std::to_string(verdict.screen.findings.size());
    if (isQuery) {
      ScreenVerdict refused = RejectVerdict(verdict, Reason::kReadOnlyViolation,
                                            "a query may carry only the Tapir " + v + " read commands; " + n +
                                                " command(s) are not reads, first " + firstFinding + "; nothing ran");
      // RejectVerdict has just set "rejected"; a query that carries non-reads ends as "failed", so
      // the status is replaced on the returned copy.
      refused.status = "failed";
      return refused;
    }
    return RejectVerdict(
        verdict, Reason::kBlockedApi,
        n + " command(s) are not on the Tapir " + v + " allow-list, first " + firstFinding + "; nothing ran");
  }

  // The version text must match exactly, but only when the list holds a Tapir command; a list of
  // json commands passes with no Tapir loaded.
  if (anyTapir && tapirVersion != v) {
    return RejectVerdict(verdict, Reason::kUnsupported,
                         "Tapir " + v + " is not loaded (GetAddOnVersion: " +
                             (tapirVersion.empty() ? "none" : tapirVersion) + "); nothing ran");
  }

  // Lists with findings have already returned, so this count covers every Tapir write. Past this
  // check there is at most one, which is why a single index, name and set of ids can describe the
  // step.
  if (verdict.tapirWrites >= 2) {
    std::string names;
    for (const HostCommandSpec& command : commands) {
      if (command.api != "tapir" || !allowList.IsWrite(command.name)) continue;
      if (!names.empty()) names += ", ";
      names += command.name;
    }
    return RejectVerdict(verdict, Reason::kUnsupported,
                         "one ARCHICAD action carries one Tapir write command (its own undo step); this one has " +
                             std::to_string(verdict.tapirWrites) + " (" + names +
                             "): split it into separate actions; nothing ran");
  }

  // Tapir does not report the copies a move makes, so they could never be taken back.
  for (const HostCommandSpec& command : commands) {
    if (command.api != "tapir" || !IsMoveLike(command.name)) continue;
    std::int64_t copies = CountCopyItems(command.parameters);
    if (copies >= 1) {
      return RejectVerdict(
          verdict, Reason::kUnsupported,
          command.name + " with copy (" + std::to_string(copies) +
              " item(s)) is not supported: Tapir does not report the copies, so they cannot be undone. "
              "Make the copy with the matching Create* command (CreateWalls, CreateSlabs, ...) at the new "
              "position, or send " +
              command.name + " without copy to move the element itself; nothing ran");
    }
  }

  if (writeAt < commands.size()) {
    const HostCommandSpec& write = commands[writeAt];
    verdict.writeName = write.name;
    verdict.writeEffect = allowList.WriteEffect(write.name);
    std::vector<std::string> bad;
    CollectElementGuids(write.parameters, allowList.elementIdKeys, verdict.elementIds, bad);
    std::vector<std::string> hostBad;
    CollectElementGuids(write.parameters, allowList.hostIdKeys, verdict.hostIds, hostBad);
    if (!bad.empty()) {
      return RejectVerdict(
          verdict, Reason::kInvalidRequest,
          verdict.writeName + ": element id " + CutText(bad.front(), 80) + " is not a GUID; nothing ran");
    }
    verdict.itemCount = FirstArrayLength(write.parameters);
  }

  // A new verdict starts as "rejected" and turns to "allowed" only here, after the last check, so
  // a return added earlier refuses unless it says otherwise.
  verdict.status = "allowed";
  verdict.reasonCode.clear();
  verdict.message = "allowed";
  return verdict;
}

// Walks objects and arrays to any depth. A "copy" member counts once whatever it holds, except a
// plain false, and is not searched further. With [{"copy":true},{"copy":false},{"copy":null},{}]
// the result is 2: true and null count, false and a missing member do not.
std::int64_t CountCopyItems(const JsonValue& value) {
  std::int64_t count = 0;
  if (value.IsObject()) {
    for (const JsonMember& member : value.Members()) {
      if (member.Key() == "copy") {
        bool noCopy = member.Value().IsBool() && !member.Value().AsBool();
        count += noCopy ? 0 : 1;
      } else {
        count += CountCopyItems(member.Value());
      }
    }
  } else if (value.IsArray()) {
    for (const JsonValue& item : value.Items()) count += CountCopyItems(item);
  }
  return count;
}

// Adds to the caller's lists without clearing them, so a GUID already in guids is not added again.
// The comparison uses the canonical form, which makes two spellings of one GUID a single entry.
void CollectElementGuids(const JsonValue& value, const std::vector<std::string>& keys, std::vector<std::string>& guids,
                         std::vector<std::string>& bad) {
  if (value.IsObject()) {
    for (const JsonMember& member : value.Members()) {
      if (Contains(keys, member.Key()) && member.Value().IsObject()) {
        const JsonValue* guid = member.Value().Find("guid");
        if (guid != nullptr && guid->IsString()) {
          std::string canonical = CanonicalGuid(guid->Text());
          if (canonical.empty()) {
            bad.emplace_back(guid->Text());
          } else if (!Contains(guids, canonical)) {
            guids.push_back(std::move(canonical));
          }
          // An object that gave a guid text, good or bad, is finished. One under a listed key
          // without such a text falls through and is searched like any other value.
          continue;
        }
      }
      CollectElementGuids(member.Value(), keys, guids, bad);
    }
  } else if (value.IsArray()) {
    for (const JsonValue& item : value.Items()) CollectElementGuids(item, keys, guids, bad);
  }
}

}  // namespace Korvane::CadV2
