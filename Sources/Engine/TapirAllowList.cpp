/*
 * Turns the allow-list JSON into a TapirAllowList and answers lookups by command name.
 * ParseTapirAllowList reads the version, the key lists, write, read and blocked in turn, then
 * compares names across the last three; the first fault ends it through Refuse. ok turns true only
 * at the very end. The lookups scan the vectors and do not consult ok, so a caller must test ok
 * first: a refused record can still hold the entries read before the fault.
 */
#include "Engine/TapirAllowList.h"

#include "Foundation/JsonValue.h"
#include "Foundation/ParseJson.h"
#include "Protocol/TextRules.h"

namespace Korvane::CadV2 {
namespace {

bool IsAllowListEffect(std::string_view effect) {
  for (const char* known : kAllowListEffects) {
    if (effect == known) return true;
  }
  return false;
}

// An array whose items are all strings, copied in order.
bool ReadTextList(const JsonValue* value, std::vector<std::string>& out) {
  // out is filled while items are read, so after false it may hold part of the list; the parser
  // then refuses the record.
  if (value == nullptr || !value->IsArray()) return false;
  out.clear();
  for (const JsonValue& item : value->Items()) {
    if (!item.IsString()) return false;
    out.emplace_back(item.Text());
  }
  return true;
}

bool IsName(const JsonValue* value) {
  return value != nullptr && value->IsString() && IsCommandName(value->Text());
}

TapirAllowList Refuse(TapirAllowList record, std::string error) {
  record.ok = false;
  record.error = std::move(error);
  return record;
}

}  // namespace

TapirAllowList ParseTapirAllowList(const std::string& text) {
  TapirAllowList record;

  JsonParseResult parsed = ParseJson(text, 16, false);
  if (!parsed.ok || !parsed.value.IsObject()) {
    return Refuse(std::move(record), "the allow-list is not a JSON object: " + parsed.error);
  }
  const JsonValue& doc = parsed.value;

  const JsonValue* version = doc.Find("tapirVersion");
  if (version == nullptr || !version->IsString()) return Refuse(std::move(record), "tapirVersion missing");
  record.tapirVersion = version->Text();

  if (!ReadTextList(doc.Find("jsonApiNames"), record.jsonApiNames) ||
      !ReadTextList(doc.Find("elementIdKeys"), record.elementIdKeys) ||
      !ReadTextList(doc.Find("hostIdKeys"), record.hostIdKeys)) {
    return Refuse(std::move(record), "jsonApiNames, elementIdKeys or hostIdKeys malformed");
  }

  const JsonValue* write = doc.Find("write");
  const JsonValue* read = doc.Find("read");
  const JsonValue* blocked = doc.Find("blocked");
  if (write == nullptr || !write->IsArray() || read == nullptr || !read->IsArray() ||
      blocked == nullptr || !blocked->IsObject()) {
    return Refuse(std::move(record), "write, read or blocked malformed");
  }

  for (const JsonValue& entry : write->Items()) {
    const JsonValue* name = entry.Find("name");
    const JsonValue* effect = entry.Find("effect");
    // The order matters: the null and type tests on effect must come before Text is called on it.
    if (!IsName(name) || effect == nullptr || !effect->IsString() || !IsAllowListEffect(effect->Text())) {
      return Refuse(std::move(record), "a write entry is malformed");
    }
    record.write.emplace_back(name->Text(), effect->Text());
  }

  for (const JsonValue& entry : read->Items()) {
    const JsonValue* name = entry.Find("name");
    const JsonValue* query = entry.Find("query");
    if (!IsName(name) || query == nullptr || !query->IsBool()) {
      return Refuse(std::move(record), "a read entry is malformed");
    }
    record.read.emplace_back(name->Text(), query->AsBool());
  }

  // Blocked names carry no command-name rule: they only ever refuse. But the screen tells a
  // blocked name by its non-empty group, so neither a group nor a name may be empty.
  for (const JsonMember& group : blocked->Members()) {
    const std::string groupName(group.Key());
    if (groupName.empty()) return Refuse(std::move(record), "a blocked group has no name");
    if (!group.Value().IsArray()) return Refuse(std::move(record), "blocked group " + groupName + " malformed");
    // This pass checks the whole group before the next one adds a name, so the second loop meets
    // only non-empty strings.
    for (const JsonValue& name : group.Value().Items()) {
      if (!name.IsString()) return Refuse(std::move(record), "blocked group " + groupName + " malformed");
      if (name.Text().empty()) return Refuse(std::move(record), "blocked group " + groupName + " holds an empty name");
    }
    for (const JsonValue& name : group.Value().Items()) {
      const std::string blockedName(name.Text());
      // BlockedGroup searches what was added so far, so a name repeated inside one group is
      // refused as well, with that group given twice in the message.
      std::string earlier = record.BlockedGroup(blockedName);
      if (!earlier.empty()) {
        return Refuse(std::move(record), blockedName + " is in two blocked groups (" + earlier + ", " + groupName + ")");
      }
      record.blocked.emplace_back(blockedName, groupName);
    }
  }

  // Write names are tested against read and blocked, then read names against blocked, which covers
  // each pair of lists once.
  for (const auto& [name, effect] : record.write) {
    // name refers into record.write. Moving a vector hands over its elements, so the reference
    // still reads the same string if the record is moved before the message is built.
    if (record.IsRead(name) || !record.BlockedGroup(name).empty()) return Refuse(std::move(record), name + " is listed twice");
  }
  for (const auto& [name, query] : record.read) {
    if (!record.BlockedGroup(name).empty()) return Refuse(std::move(record), name + " is both read and blocked");
  }

  record.ok = true;
  return record;
}

const TapirAllowList& TapirAllowList::Instance() {
  // C++ runs this initialization once even if several threads arrive together; later calls return
  // the same object without parsing.
  static const TapirAllowList instance = ParseTapirAllowList(TapirAllowListText());
  return instance;
}

bool TapirAllowList::IsWrite(const std::string& name) const {
  for (const auto& entry : write) {
    if (entry.first == name) return true;
  }
  return false;
}

std::string TapirAllowList::WriteEffect(const std::string& name) const {
  for (const auto& entry : write) {
    if (entry.first == name) return entry.second;
  }
  // Empty means the name is no write command; parsed effects come from kAllowListEffects and so
  // are never empty.
  return {};
}

bool TapirAllowList::IsRead(const std::string& name) const {
  for (const auto& entry : read) {
    if (entry.first == name) return true;
  }
  return false;
}

// False has two meanings: not a read command, or a read command that a query may not carry, such
// as ChangeSelectionOfElements. IsRead tells them apart.
bool TapirAllowList::IsQueryRead(const std::string& name) const {
  for (const auto& entry : read) {
    if (entry.first == name) return entry.second;
  }
  return false;
}

std::string TapirAllowList::BlockedGroup(const std::string& name) const {
  for (const auto& entry : blocked) {
    if (entry.first == name) return entry.second;
  }
  return {};
}

}  // namespace Korvane::CadV2
