/*
 * Turns the command object of a verified token into a typed Message, or into a refusal that names
 * the broken rule. ValidateCommand picks out the identity first, checks the key set for the kind,
 * reads the fields common to the kinds, and then goes through the blocks that apply to this kind.
 * The helpers report through a bool and an error text, to which ValidateCommand adds the payload
 * path where needed. Fields are written into a working copy that reaches the caller only when
 * every rule has passed.
 */
#include "Protocol/ValidateCommand.h"

#include "Foundation/GuidText.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Protocol/EnvelopeFields.h"
#include "Protocol/TextRules.h"
#include "Protocol/UploadUrl.h"
#include "Protocol/WordLists.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace Korvane::CadV2 {
namespace {

bool IsString(const JsonValue& value) { return value.IsString(); }

// Both limits are inclusive and count UTF-16 units, not bytes: an emoji outside the basic plane is
// four bytes of UTF-8 but two units.
bool IsStringOfUnits(const JsonValue& value, std::size_t least, std::size_t most) {
  if (!IsString(value)) return false;
  const std::size_t units = Utf16Length(value.Text());
  return units >= least && units <= most;
}

bool IsStringIn(const JsonValue& value, const WordList& list) {
  return IsString(value) && ContainsString(list, value.Text());
}

// out is written on success alone, so a refused value leaves the caller's default in place.
bool ReadInt32In(const JsonValue& value, std::int32_t least, std::int32_t most, std::int32_t& out) {
  std::int32_t v = 0;
  if (!value.GetInt32(v) || v < least || v > most) return false;
  out = v;
  return true;
}

// These lists decide which fields a kind may carry. A new field has to be added to its list as
// well as read in ValidateCommand, or commands that use it are refused before the reading starts.
const WordList kExecuteKeys = {"commandId", "planId", "stepId", "kind", "language", "code",
                               "summary", "snapshotPolicy", "timeBudgetMs", "scope"};
const WordList kArchicadKeys = {"commandId", "planId", "stepId", "kind", "commands",
                                "summary", "snapshotPolicy", "timeBudgetMs", "scope"};
const WordList kUndoKeys = {"commandId", "planId", "stepId", "kind", "target", "summary"};
const WordList kRestoreKeys = {"commandId", "planId", "stepId", "kind", "snapshotId", "summary", "acceptLostEdits"};
const WordList kQueryCommandsKeys = {"commandId", "planId", "stepId", "kind", "commands", "summary", "timeBudgetMs"};
const WordList kQueryCodeKeys = {"commandId", "planId", "stepId", "kind", "language", "code", "summary", "timeBudgetMs"};
const WordList kExportKeys = {"commandId", "planId", "stepId", "kind", "summary",
                              "modelId", "uploadUrl", "maxBytes", "timeBudgetMs"};
const WordList kCaptureKeys = {"commandId", "planId", "stepId", "kind", "summary", "view",
                               "angle", "zoomTo", "level", "maxDimension", "format", "timeBudgetMs"};
const WordList kLanguages = {"csharp", "python", "ruby"};
const WordList kSnapshotPolicies = {"before_action", "before_plan", "none"};

}  // namespace

// Returns a reference to one of the lists above. Any kind not named here gets the capture list, so
// the caller must have checked the kind first; queryHasCommands matters for "query" alone.
const WordList& AllowedCommandKeys(const std::string& kind, bool queryHasCommands) {
  if (kind == "execute") return kExecuteKeys;
  if (kind == "archicad") return kArchicadKeys;
  if (kind == "undo") return kUndoKeys;
  if (kind == "restore_snapshot") return kRestoreKeys;
  if (kind == "query") return queryHasCommands ? kQueryCommandsKeys : kQueryCodeKeys;
  if (kind == "export_model") return kExportKeys;
  return kCaptureKeys;
}

// True covers two cases, a valid id and null; null leaves out untouched, so the caller passes in
// an empty optional. A value of another type or shape gives false.
bool ReadOptionalId(const JsonValue& object, const char* name, std::optional<std::string>& out) {
  const JsonValue& value = object.MemberOrNull(name);
  if (value.IsNull()) return true;
  if (!IsString(value) || !IsSafeId(value.Text())) return false;
  out = value.Text();
  return true;
}

// test is applied to each entry before it is stored. After a failure out may hold the entries
// accepted so far, so it should be used only when the result is true.
bool ParseTextArray(const JsonValue& value, const std::string& name, std::size_t largest, bool (*test)(std::string_view),
                    std::vector<std::string>& out, std::string& error) {
  out.clear();
  if (!value.IsArray()) {
    error = name + " must be an array";
    return false;
  }
  // The views point into the texts held by value, which saves copies and is sound because value
  // outlives this local set.
  std::unordered_set<std::string_view> seen;
  for (const JsonValue& item : value.Items()) {
    if (!IsString(item) || !test(item.Text())) {
      error = name + " entries must match the contract pattern";
      return false;
    }
    if (!seen.insert(item.Text()).second) {
      error = name + " entries must be unique";
      return false;
    }
    out.emplace_back(item.Text());
  }
  // The size is tested after the loop, so a bad or repeated entry is reported ahead of an overlong
  // list: 501 ids with the last one malformed give the pattern message.
  if (out.size() > largest) {
    error = name + " has more than " + std::to_string(largest) + " entries";
    return false;
  }
  return true;
}

// The ids go through two stages: ParseTextArray checks characters and exact duplicates, then the
// loop replaces each id by its canonical GUID. scope.ids holds the canonical form, in the order
// given.
bool ParseScope(const JsonValue& value, CommandScope& scope, std::string& error) {
  if (!CheckExactKeys(value, {"ids", "categories", "fromPlans"}, error)) return false;
  std::vector<std::string> ids;
  if (!ParseTextArray(value.MemberOrNull("ids"), "ids", 500, IsScopeIdText, ids, error)) return false;
  if (!ParseTextArray(value.MemberOrNull("categories"), "categories", 20, IsCategoryName, scope.categories, error)) {
    return false;
  }
  if (!ParseTextArray(value.MemberOrNull("fromPlans"), "fromPlans", 4, IsSafeId, scope.fromPlans, error)) return false;
  scope.ids.clear();
  std::unordered_set<std::string> seen;
  for (const std::string& id : ids) {
    std::string canonical = CanonicalGuid(id);
    // Still needed after IsScopeIdText, which tests characters and length alone and would let
    // "abc" through.
    if (canonical.empty()) {
      error = "ids entries must be ARCHICAD element GUIDs (" + TruncateUtf16(id, 120, "…") + ")";
      return false;
    }
    // Catches two spellings of one GUID, which differ as texts and so passed the first duplicate
    // test. insert copies the string, which leaves canonical intact for the move below.
    if (!seen.insert(canonical).second) {
      error = "ids entries must be unique";
      return false;
    }
    scope.ids.push_back(std::move(canonical));
  }
  return true;
}

// Error texts carry the full path with a zero-based index, such as "payload.commands[0].api", so
// the caller passes them on unchanged. Commands keep their order.
bool ParseHostCommands(const JsonValue& value, std::vector<HostCommandSpec>& commands, std::string& error) {
  commands.clear();
  if (!value.IsArray()) {
    error = "payload.commands must be an array";
    return false;
  }
  if (value.Items().empty() || value.Items().size() > 20) {
    error = "payload.commands must hold 1-" + std::to_string(20) + " commands";
    return false;
  }
  for (std::size_t i = 0; i < value.Items().size(); ++i) {
    const JsonValue& entry = value.Items()[i];
    const std::string p = "payload.commands[" + std::to_string(i) + "]";
    if (!entry.IsObject()) {
      error = p + " must be an object";
      return false;
    }
    // Kept apart from error so that the entry's path can be put in front of it.
    std::string keysError;
    if (!CheckExactKeys(entry, {"api", "name", "parameters"}, keysError)) {
      error = p + ": " + keysError;
      return false;
    }
    const JsonValue& api = entry.MemberOrNull("api");
    if (!IsString(api) || (api.Text() != "json" && api.Text() != "tapir")) {
      error = p + ".api must be json or tapir";
      return false;
    }
    const JsonValue& name = entry.MemberOrNull("name");
    if (!IsString(name) || !IsCommandName(name.Text())) {
      error = p + ".name must match ^[A-Za-z][A-Za-z0-9_.]{0,79}$";
      return false;
    }
    // Only the outer type is tested; the members go into the spec as they are, for this code knows
    // nothing of what a named command takes.
    const JsonValue& parameters = entry.MemberOrNull("parameters");
    if (!parameters.IsObject()) {
      error = p + ".parameters must be an object";
      return false;
    }
    commands.push_back(HostCommandSpec{std::string(api.Text()), std::string(name.Text()), parameters});
  }
  return true;
}

ParseResult ValidateCommand(const Message& message, const JsonValue& command) {
  // The three identity fields are read leniently before any rule runs, and a bad one simply stays
  // empty. With a good commandId and an unknown kind, the refusal still carries the commandId and
  // an empty kind, so it can be matched to its command.
  std::string commandId, kind, planId;
  if (command.IsObject()) {
    const JsonValue& id = command.MemberOrNull("commandId");
    if (IsString(id) && IsCommandId(id.Text())) commandId = id.Text();
    const JsonValue& k = command.MemberOrNull("kind");
    if (IsStringIn(k, kCommandKinds)) kind = k.Text();
    const JsonValue& plan = command.MemberOrNull("planId");
    if (IsString(plan) && IsSafeId(plan.Text())) planId = plan.Text();
  }
  ParseResult result;
  // Captures by reference, so each refusal uses the identity read above. It returns a copy of
  // result, which lets every rule be written as a single return.
  auto fail = [&](std::string text) {
    result.Fail(Reason::kInvalidRequest, std::move(text), message.id, message.type, commandId, kind, planId);
    return result;
  };

  if (message.type != "cad.command") return fail("not a cad.command");
  if (!command.IsObject()) return fail("the command must be an object");

  // Starts from the envelope's fields and drops the payload, so the parsed message carries the
  // typed fields and not the token.
  Message out = message;
  out.payload = JsonValue();

  // Empty stands for missing, of the wrong type or of the wrong shape, as the block above assigns
  // only a value that passed.
  if (commandId.empty()) return fail("payload.commandId is missing or malformed");
  if (kind.empty()) {
    return fail("payload.kind must be one of execute, archicad, undo, restore_snapshot, query, capture, export_model");
  }
  // The presence of commands chooses between the two forms of a query. Each form's key list leaves
  // out the other's fields, so one query cannot carry both commands and code.
  const bool queryHasCommands = kind == "query" && command.Find("commands") != nullptr;
  std::string error;
  // Runs before the individual fields are read, so a stray key is reported ahead of any bad value.
  if (!CheckExactKeys(command, AllowedCommandKeys(kind, queryHasCommands), error)) return fail("payload: " + error);

  std::optional<std::string> plan, step;
  if (!ReadOptionalId(command, "planId", plan)) return fail("payload.planId must be null or [A-Za-z0-9_-]{1,64}");
  if (!ReadOptionalId(command, "stepId", step)) return fail("payload.stepId must be null or [A-Za-z0-9_-]{1,64}");
  const JsonValue& summary = command.MemberOrNull("summary");
  if (!IsStringOfUnits(summary, 1, 400)) return fail("payload.summary must be 1-400 characters");
  out.commandId = commandId;
  out.kind = kind;
  out.planId = plan;
  out.stepId = step;
  out.summary = summary.Text();

  if (kind == "execute" || kind == "archicad") {
    const JsonValue& policy = command.MemberOrNull("snapshotPolicy");
    if (!IsStringIn(policy, kSnapshotPolicies)) {
      return fail("payload.snapshotPolicy must be before_action, before_plan or none");
    }
    out.snapshotPolicy = policy.Text();
    const JsonValue& scope = command.MemberOrNull("scope");
    // planId and scope go together: without a plan the scope must be null, with one it must be an
    // object. A write under a plan therefore cannot leave its scope undeclared.
    if (!plan.has_value()) {
      if (!scope.IsNull()) return fail("payload.scope must be null for a card action (planId null)");
    } else {
      if (!scope.IsObject()) {
        return fail("payload.scope must be an object {ids, categories, fromPlans} for a plan step write (planId set)");
      }
      CommandScope parsedScope;
      if (!ParseScope(scope, parsedScope, error)) return fail("payload.scope: " + error);
      // ParseScope accepts well-formed categories, so ["Walls"] passes there and is refused here
      // with a message that tells the sender what to use instead.
      if (!parsedScope.categories.empty()) {
        return fail(
            "payload.scope.categories must be empty: ARCHICAD has no categories (scopeCategories false); declare "
            "element GUIDs instead");
      }
      out.scope = std::move(parsedScope);
    }
  }

  // The kinds undo and restore_snapshot are left out because their key lists have no timeBudgetMs.
  if (kind == "execute" || kind == "archicad" || kind == "query" || kind == "capture") {
    if (!ReadInt32In(command.MemberOrNull("timeBudgetMs"), 1000, 30000, out.timeBudgetMs)) {
      return fail("payload.timeBudgetMs must be an integer 1000-" + std::to_string(30000));
    }
  }

  if (kind == "export_model") {
    // An export may take up to 120000 ms, four times the limit of the other kinds, and so has its
    // own test.
    if (!ReadInt32In(command.MemberOrNull("timeBudgetMs"), 1000, 120000, out.timeBudgetMs)) {
      return fail("payload.timeBudgetMs must be an integer 1000-" + std::to_string(120000));
    }
    const JsonValue& modelId = command.MemberOrNull("modelId");
    if (!IsString(modelId) || !IsLowercaseUuidV4(std::string(modelId.Text()))) return fail("payload.modelId must be a lowercase uuid v4");
    out.modelId = modelId.Text();
    std::int64_t maxBytes = 0;
    // The upper limit is 200 x 1024 x 1024 bytes, inclusive.
    if (!command.MemberOrNull("maxBytes").GetInt64(maxBytes) || maxBytes < 1 || maxBytes > 209715200) {
      return fail("payload.maxBytes must be an integer 1-" + std::to_string(209715200));
    }
    out.maxBytes = maxBytes;
    const JsonValue& uploadUrl = command.MemberOrNull("uploadUrl");
    if (!IsString(uploadUrl)) return fail("payload.uploadUrl must be a string");
    // The parts serve the check alone and are dropped. out.uploadUrl keeps the address as sent,
    // including the letter case of its host.
    UploadUrlParts parts;
    // The error already begins with "uploadUrl", so the prefix completes the path.
    if (!CheckUploadUrl(std::string(uploadUrl.Text()), parts, error)) return fail("payload." + error);
    out.uploadUrl = uploadUrl.Text();
  }

  if (kind == "execute" || (kind == "query" && !queryHasCommands)) {
    const JsonValue& language = command.MemberOrNull("language");
    if (!IsStringIn(language, kLanguages)) return fail("payload.language must be csharp, python or ruby");
    const JsonValue& code = command.MemberOrNull("code");
    if (!IsString(code) || code.Text().empty()) return fail("payload.code must be a non-empty string");
    // Counted in bytes of the text, unlike the summary: 65536 bytes pass and 65537 do not, and a
    // character of three UTF-8 bytes counts as three.
    if (code.Text().size() > 65536) {
      return fail("payload.code is " + std::to_string(code.Text().size()) + " bytes; the limit is " + std::to_string(65536));
    }
    out.language = language.Text();
    out.code = code.Text();
  } else if (kind == "archicad" || kind == "query") {
    // A query gets here only when it has commands; the branch above took the others.
    if (!ParseHostCommands(command.MemberOrNull("commands"), out.commands, error)) return fail(error);
    out.hasCommands = true;
  } else if (kind == "undo") {
    const JsonValue& target = command.MemberOrNull("target");
    if (!target.IsObject()) return fail("payload.target must be an object");
    // Failing the first form is no error yet, since the second may fit, so this text is discarded.
    // A target that is empty or holds both keys matches neither form, which leaves exactly one of
    // the two target ids set on success.
    std::string ignored;
    if (CheckExactKeys(target, {"commandId"}, ignored)) {
      const JsonValue& id = target.MemberOrNull("commandId");
      if (!IsString(id) || !IsCommandId(id.Text())) return fail("payload.target.commandId is not a commandId");
      out.targetCommandId = id.Text();
    } else if (CheckExactKeys(target, {"planId"}, ignored)) {
      const JsonValue& id = target.MemberOrNull("planId");
      if (!IsString(id) || !IsSafeId(id.Text())) return fail("payload.target.planId must be [A-Za-z0-9_-]{1,64}");
      out.targetPlanId = id.Text();
    } else {
      return fail("payload.target must be exactly {commandId} or {planId}");
    }
  } else if (kind == "restore_snapshot") {
    const JsonValue& snapshotId = command.MemberOrNull("snapshotId");
    if (!IsString(snapshotId) || !IsSafeId(snapshotId.Text())) return fail("payload.snapshotId must be [A-Za-z0-9_-]{1,64}");
    out.snapshotId = snapshotId.Text();
    const JsonValue& accept = command.MemberOrNull("acceptLostEdits");
    std::int32_t lostEdits = 0;
    // Zero is a value of its own, distinct from null, which leaves acceptLostEdits unset. -1 is
    // read as an integer but fails the range, and as it is not null the next branch refuses it.
    if (accept.GetInt32(lostEdits) && lostEdits >= 0) {
      out.acceptLostEdits = lostEdits;
    } else if (!accept.IsNull()) {
      return fail("payload.acceptLostEdits must be null or an integer >= 0");
    }
  } else if (kind == "capture") {
    const JsonValue& view = command.MemberOrNull("view");
    if (!IsStringIn(view, kCaptureViews)) return fail("payload.view must be plan, 3d or current");
    const JsonValue& angle = command.MemberOrNull("angle");
    // The angle is required for view 3d and must be null for the others, so a sender cannot give
    // one that would have no effect.
    if (view.Text() == "3d") {
      if (!IsStringIn(angle, kViewAngles)) {
        return fail(
            "payload.angle must be one of iso_ne, iso_nw, iso_se, iso_sw, top, front, back, left, right for view 3d");
      }
      out.angle = angle.Text();
    } else if (!angle.IsNull()) {
      return fail("payload.angle must be null unless view is 3d");
    }
    const JsonValue& zoomTo = command.MemberOrNull("zoomTo");
    if (!zoomTo.IsArray()) return fail("payload.zoomTo must be an array");
    // Holds views into the command's own texts, which live through the loop.
    std::unordered_set<std::string_view> seen;
    for (const JsonValue& entry : zoomTo.Items()) {
      if (!IsStringOfUnits(entry, 1, 160)) return fail("payload.zoomTo entries must be strings of 1-160 characters");
      if (!seen.insert(entry.Text()).second) return fail("payload.zoomTo entries must be unique");
      out.zoomTo.emplace_back(entry.Text());
    }
    // Tested after the entries, as in ParseTextArray. An empty array is accepted.
    if (out.zoomTo.size() > 100) return fail("payload.zoomTo has more than 100 ids");
    const JsonValue& level = command.MemberOrNull("level");
    if (IsString(level)) {
      if (!IsStringOfUnits(level, 1, 160)) return fail("payload.level must be null or 1-160 characters");
      // The length is tested first, so an overlong level sent with view 3d is reported for its
      // length.
      if (view.Text() != "plan") return fail("payload.level is only for view plan");
      out.level = level.Text();
    } else if (!level.IsNull()) {
      return fail("payload.level must be null or a string");
    }
    if (!ReadInt32In(command.MemberOrNull("maxDimension"), 256, 2048, out.maxDimension)) {
      return fail("payload.maxDimension must be an integer 256-2048");
    }
    const JsonValue& format = command.MemberOrNull("format");
    if (!IsStringIn(format, kPictureFormats)) return fail("payload.format must be png or jpeg");
    out.view = view.Text();
    out.format = format.Text();
  }

  // Success starts from a fresh result and repeats the identity, this time from the fields that
  // passed.
  result = ParseResult{};
  result.id = message.id;
  result.type = message.type;
  result.commandId = out.commandId;
  result.kind = out.kind;
  // ParseResult has a plain string here, so an absent plan becomes empty text.
  result.planId = out.planId.value_or("");
  // Must come after the lines above, which still read from out; the move leaves its strings in an
  // unspecified state.
  result.parsed = std::move(out);
  return result;
}

}  // namespace Korvane::CadV2
