/*
 * Checks how a command's JSON is turned into a typed result or refused with an exact sentence.
 * Valid builds a correct command for a kind, the small helpers alter it, and ValidateCommand
 * receives it together with a message envelope. Accepted commands are compared field by field,
 * while refused ones must give the code, the sentence and the identity that could still be read.
 * Further tests cover values right at the limits and ParseTextArray by itself.
 */
#include "Protocol/ValidateCommand.h"

#include "Foundation/ParseJson.h"

#include <gtest/gtest.h>

#include <functional>

namespace Korvane::CadV2 {
namespace {

// The envelope's id. It has to come back in the result whether the command is accepted or refused.
const std::string kId = "6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kCommandId = "cmd_0f8fad5b-d9cb-469f-a165-70867728950e";
// Upper case without braces is the form in which scope ids are expected back, whatever form they
// were sent in.
const std::string kGuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

JsonValue Json(const std::string& text) {
  JsonParseResult r = ParseJson(text, 32, false);
  // A typo in a test's own JSON is reported here together with its text. EXPECT does not stop the
  // test, so the returned value is still used.
  EXPECT_TRUE(r.ok) << r.error << " in " << text;
  return r.value;
}

// A valid command of each kind; cases change one member at a time.
JsonValue Valid(const std::string& kind) {
  // Ends with a comma: each branch below adds only the members of its kind and the closing brace.
  // planId is null here, which is why the scopes below are null too.
  const std::string head = R"({"commandId":")" + kCommandId + R"(","planId":null,"stepId":null,"kind":")" + kind + "\",";
  if (kind == "archicad") {
    return Json(head + R"("commands":[{"api":"tapir","name":"CreateColumns","parameters":{}}],"summary":"Add columns",)"
                       R"("snapshotPolicy":"none","timeBudgetMs":5000,"scope":null})");
  }
  if (kind == "execute") {
    // The delimiter x is needed because the code member contains a closing parenthesis followed by
    // a quote, which would end a plain raw string early.
    return Json(head + R"x("language":"python","code":"print(1)","summary":"s","snapshotPolicy":"before_action",)x"
                       R"("timeBudgetMs":1000,"scope":null})");
  }
  // Undo has no timeBudgetMs, and neither has restore_snapshot; the parsed value is then expected
  // to be 0.
  if (kind == "undo") return Json(head + R"("target":{"commandId":")" + kCommandId + R"("},"summary":"Undo"})");
  if (kind == "restore_snapshot") {
    return Json(head + R"("snapshotId":"snap-1","summary":"Restore","acceptLostEdits":null})");
  }
  if (kind == "query") {
    return Json(head + R"("commands":[{"api":"json","name":"API.GetElementsByType","parameters":{"elementType":"Wall"}}],)"
                       R"("summary":"Walls","timeBudgetMs":30000})");
  }
  if (kind == "export_model") {
    return Json(head + R"("summary":"Send","modelId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                       R"("uploadUrl":"https://uploads.example.com/m?sig=1","maxBytes":209715200,"timeBudgetMs":120000})");
  }
  // Reached for "capture", but also for any other unlisted kind, which would get the capture
  // members under its own name.
  return Json(head + R"("summary":"Picture","view":"plan","angle":null,"zoomTo":[],"level":null,"maxDimension":2048,)"
                     R"("format":"png","timeBudgetMs":1000})");
}

// The envelope that goes with the command. Its payload holds just a token; the command itself is
// passed to ValidateCommand as a separate argument.
Message CommandMessage() {
  Message m;
  m.type = "cad.command";
  m.id = kId;
  m.payload = Json(R"({"token":"t"})");
  return m;
}

// json is JSON text, so a string value needs its own quotes. A key that is not there yet gets
// added, which the "extra key" case relies on.
JsonValue Changed(const std::string& kind, const std::string& key, const std::string& json) {
  JsonValue v = Valid(kind);
  v.Set(key, Json(json));
  return v;
}

// Removes the member altogether, which is a different fault from setting it to null: the answer is
// then a "missing" sentence.
JsonValue Without(const std::string& kind, const std::string& key) {
  JsonValue v = Valid(kind);
  v.Erase(key);
  return v;
}

// Builds a JSON array from entries that are already JSON text. The comma goes in front of every
// entry but the first, so a count of 0 gives "[]".
std::string Array(std::size_t count, const std::function<std::string(std::size_t)>& entry) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + entry(i);
  return out + "]";
}

// The entries are identical on purpose, so only their number can matter; commands, unlike ids, may
// repeat.
std::string Commands(std::size_t count) {
  return Array(count, [](std::size_t) { return std::string(R"({"api":"tapir","name":"A","parameters":{}})"); });
}

TEST(ValidateCommand, AcceptsAValidCommandOfEachKind) {
  for (const std::string kind : {"archicad", "execute", "undo", "restore_snapshot", "query", "export_model", "capture"}) {
    const ParseResult r = ValidateCommand(CommandMessage(), Valid(kind));
    // ASSERT is needed since the lines below dereference parsed; the first refused kind ends the
    // test.
    ASSERT_TRUE(r.parsed.has_value()) << kind << ": " << r.message;
    EXPECT_EQ(r.parsed->kind, kind);
    EXPECT_EQ(r.parsed->commandId, kCommandId);
    // The parsed command's own payload stays Null, although the envelope carries one.
    EXPECT_EQ(r.parsed->payload.Type(), JsonType::Null) << kind;
    EXPECT_FALSE(r.parsed->planId.has_value()) << kind;
    EXPECT_FALSE(r.parsed->scope.has_value()) << kind;
    EXPECT_EQ(r.code, "");
    EXPECT_EQ(r.id, kId);
    EXPECT_EQ(r.type, "cad.command");
    EXPECT_EQ(r.kind, kind);
    // The result's planId is plain text and empty when there is none, whereas the parsed command
    // leaves its optional unset.
    EXPECT_EQ(r.planId, "");
    // The valid capture command sets maxDimension to 2048, so the defaults are checked for the
    // other kinds only.
    if (kind != "capture") {
      EXPECT_EQ(r.parsed->maxDimension, 0) << kind;
      EXPECT_TRUE(r.parsed->zoomTo.empty()) << kind;
    }
  }
}

TEST(ValidateCommand, FillsTheFieldsOfEachKind) {
  const ParseResult archicad = ValidateCommand(CommandMessage(), Valid("archicad"));
  ASSERT_TRUE(archicad.parsed);
  EXPECT_TRUE(archicad.parsed->hasCommands);
  ASSERT_EQ(archicad.parsed->commands.size(), 1u);
  EXPECT_EQ(archicad.parsed->commands[0].api, "tapir");
  EXPECT_EQ(archicad.parsed->commands[0].name, "CreateColumns");
  EXPECT_EQ(archicad.parsed->snapshotPolicy, "none");
  EXPECT_EQ(archicad.parsed->timeBudgetMs, 5000);
  EXPECT_EQ(archicad.parsed->summary, "Add columns");
  // planId null: absent, not empty, and no scope; the capture fields keep their defaults.
  EXPECT_FALSE(archicad.parsed->planId.has_value());
  EXPECT_FALSE(archicad.parsed->scope.has_value());
  EXPECT_EQ(archicad.parsed->maxDimension, 0);
  EXPECT_TRUE(archicad.parsed->zoomTo.empty());
  EXPECT_EQ(archicad.parsed->payload.Type(), JsonType::Null);

  // planId and scope have to change together: a scope without a planId is refused, and so is a
  // planId with a null scope.
  JsonValue planStep = Changed("archicad", "planId", R"("plan-1")");
  planStep.Set("scope", Json(R"({"ids":["{0f8fad5b-d9cb-469f-a165-70867728950e}"],"categories":[],"fromPlans":["p0"]})"));
  const ParseResult step = ValidateCommand(CommandMessage(), planStep);
  ASSERT_TRUE(step.parsed) << step.message;
  EXPECT_EQ(step.parsed->planId, "plan-1");
  EXPECT_EQ(step.planId, "plan-1");
  ASSERT_TRUE(step.parsed->scope);
  // The id was sent in lower case with braces and comes back in upper case without them, so later
  // comparisons need to handle one form only.
  EXPECT_EQ(step.parsed->scope->ids, std::vector<std::string>{kGuid});
  EXPECT_EQ(step.parsed->scope->fromPlans, std::vector<std::string>{"p0"});

  const ParseResult undo = ValidateCommand(CommandMessage(), Valid("undo"));
  EXPECT_EQ(undo.parsed->targetCommandId, kCommandId);
  EXPECT_EQ(undo.parsed->timeBudgetMs, 0);
  const ParseResult undoPlan = ValidateCommand(CommandMessage(), Changed("undo", "target", R"({"planId":"p-1"})"));
  ASSERT_TRUE(undoPlan.parsed);
  EXPECT_EQ(undoPlan.parsed->targetPlanId, "p-1");
  // A target names either a command or a plan; the one not named stays unset instead of becoming
  // an empty string.
  EXPECT_FALSE(undoPlan.parsed->targetCommandId.has_value());

  const ParseResult restore = ValidateCommand(CommandMessage(), Valid("restore_snapshot"));
  EXPECT_EQ(restore.parsed->snapshotId, "snap-1");
  EXPECT_FALSE(restore.parsed->acceptLostEdits.has_value());
  EXPECT_EQ(restore.parsed->timeBudgetMs, 0);
  // Zero is a real value and must not be confused with null, which leaves the optional unset, as
  // checked above.
  EXPECT_EQ(ValidateCommand(CommandMessage(), Changed("restore_snapshot", "acceptLostEdits", "0")).parsed->acceptLostEdits, 0);

  const ParseResult exportModel = ValidateCommand(CommandMessage(), Valid("export_model"));
  EXPECT_EQ(exportModel.parsed->uploadUrl, "https://uploads.example.com/m?sig=1");
  // 209715200 is 200 * 1024 * 1024 and the largest value allowed, so this also proves that the
  // upper limit is inclusive.
  EXPECT_EQ(exportModel.parsed->maxBytes, 209715200);
  EXPECT_EQ(exportModel.parsed->timeBudgetMs, 120000);
  EXPECT_EQ(exportModel.parsed->modelId, "7c9e6679-7425-40de-944b-e07fc1f90ae7");

  // View "3d" requires an angle, so both are set. The level from Valid is null, which this view
  // demands as well.
  JsonValue capture3d = Changed("capture", "view", R"("3d")");
  capture3d.Set("angle", Json(R"("iso_ne")"));
  capture3d.Set("zoomTo", Json(R"(["a","b"])"));
  capture3d.Set("format", Json(R"("jpeg")"));
  capture3d.Set("maxDimension", Json("256"));
  const ParseResult capture = ValidateCommand(CommandMessage(), capture3d);
  ASSERT_TRUE(capture.parsed) << capture.message;
  EXPECT_EQ(capture.parsed->view, "3d");
  EXPECT_EQ(capture.parsed->angle, "iso_ne");
  EXPECT_EQ(capture.parsed->zoomTo, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(capture.parsed->maxDimension, 256);
  EXPECT_EQ(capture.parsed->format, "jpeg");
  // A level is accepted here because the view in Valid is "plan"; with "3d" it would be refused.
  const ParseResult plan = ValidateCommand(CommandMessage(), Changed("capture", "level", R"("L1")"));
  EXPECT_EQ(plan.parsed->level, "L1");

  const ParseResult execute = ValidateCommand(CommandMessage(), Valid("execute"));
  EXPECT_EQ(execute.parsed->language, "python");
  EXPECT_EQ(execute.parsed->code, "print(1)");
  EXPECT_FALSE(execute.parsed->hasCommands);
}

// Each row spoils an otherwise valid command, and some also fix the order of the rules. The scope
// category "W" fails the name pattern, whereas "Walls" passes it and is then refused because no
// categories are allowed. Likewise an id sent once with braces and once without counts as a
// duplicate.
TEST(ValidateCommand, RefusesEachRuleWithItsSentence) {
  const std::string guid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Sets planId first; with the null from Valid, every scope object would get the card action
  // sentence and the scope's own rules would never be reached.
  auto planStep = [&](const std::string& scope) {
    JsonValue v = Changed("archicad", "planId", R"("plan-1")");
    v.Set("scope", Json(scope));
    return v;
  };
  // Takes several changes at once because view, angle and level depend on each other. They are
  // applied in the order given, so the last value for a key wins.
  auto capture = [&](std::initializer_list<std::pair<const char*, std::string>> changes) {
    JsonValue v = Valid("capture");
    for (const auto& [key, json] : changes) v.Set(key, Json(json));
    return v;
  };
  // The entries "z0" to "z100" are all different and well formed, so only the count can be
  // refused.
  const std::string zoom101 = Array(101, [](std::size_t i) { return "\"z" + std::to_string(i) + "\""; });
  // Breaks two rules, an empty entry at index 49 and one entry too many. The expected sentence is
  // the one about the entry, so entries are judged before the count.
  const std::string zoom101Empty49 =
      Array(101, [](std::size_t i) { return i == 49 ? std::string("\"\"") : "\"z" + std::to_string(i) + "\""; });
  // A signed capture of this size once cost a third of a second of comparisons on the main
  // thread before its count was refused.
  const std::string zoom19000 = Array(19000, [](std::size_t i) { return "\"z" + std::to_string(i) + "\""; });
  // The last entry repeats "z0" from the far end of the list, and the duplicate is to be reported,
  // not the count. The uniqueness check therefore has to cover the whole list. Comparing every
  // pair would take 19000 * 18999 / 2, about 180 million comparisons, so that check must not work
  // pair by pair.
  const std::string zoom19000LastTwice =
      Array(19000, [](std::size_t i) { return "\"z" + std::to_string(i == 18999 ? 0 : i) + "\""; });
  const std::string ids501 = Array(501, [](std::size_t i) {
    char buf[48];
    // Writes the index as the first eight hex digits, so 0 to 500 give "00000000" to "000001f4"
    // and 501 different GUIDs. The text needs 36 characters, two quotes and the terminator, 39
    // bytes of the 48.
    std::snprintf(buf, sizeof buf, "\"%08zx-d9cb-469f-a165-70867728950e\"", i);
    return std::string(buf);
  });
  // A query may carry language and code in place of commands. With commands gone and "ruby" a
  // valid language, the empty code is the only fault left, so its sentence is expected and not one
  // about missing keys.
  JsonValue queryWithoutCommands = Valid("query");
  queryWithoutCommands.Erase("commands");
  queryWithoutCommands.Set("language", Json(R"("ruby")"));
  queryWithoutCommands.Set("code", Json(R"("")"));

  const struct {
    // Labels the row in failure output, since a JsonValue is not printed there.
    const char* what;
    JsonValue command;
    std::string message;
  } cases[] = {
      {"not an object", Json("[1]"), "the command must be an object"},
      {"commandId upper case", Changed("undo", "commandId", R"("cmd_0F8FAD5B-D9CB-469F-A165-70867728950E")"),
       "payload.commandId is missing or malformed"},
      {"commandId missing", Without("undo", "commandId"), "payload.commandId is missing or malformed"},
      {"kind unknown", Changed("undo", "kind", R"("teleport")"),
       "payload.kind must be one of execute, archicad, undo, restore_snapshot, query, capture, export_model"},
      {"missing keys", [] {
         // Without removes a single member, so a lambda called on the spot erases the second one.
         // The sentence must then name both missing keys, not just the first.
         JsonValue v = Without("capture", "summary");
         v.Erase("timeBudgetMs");
         return v;
       }(), "payload: missing summary, timeBudgetMs"},
      {"missing angle", Without("capture", "angle"), "payload: missing angle"},
      {"extra key", Changed("undo", "extra", "1"), "payload: unexpected key extra"},
      {"planId blank", Changed("undo", "planId", R"("p 1")"), "payload.planId must be null or [A-Za-z0-9_-]{1,64}"},
      {"planId number", Changed("undo", "planId", "1"), "payload.planId must be null or [A-Za-z0-9_-]{1,64}"},
      {"stepId long", Changed("undo", "stepId", "\"" + std::string(65, 's') + "\""),
       "payload.stepId must be null or [A-Za-z0-9_-]{1,64}"},
      {"summary empty", Changed("undo", "summary", R"("")"), "payload.summary must be 1-400 characters"},
      {"summary 401", Changed("undo", "summary", "\"" + std::string(401, 's') + "\""),
       "payload.summary must be 1-400 characters"},
      {"snapshotPolicy null", Changed("archicad", "snapshotPolicy", "null"),
       "payload.snapshotPolicy must be before_action, before_plan or none"},
      {"scope without planId", Changed("archicad", "scope", "{}"), "payload.scope must be null for a card action (planId null)"},
      {"plan step scope null", planStep("null"),
       "payload.scope must be an object {ids, categories, fromPlans} for a plan step write (planId set)"},
      {"scope missing keys", planStep("{}"), "payload.scope: missing ids, categories, fromPlans"},
      {"scope id twice", planStep("{\"ids\":[\"{" + guid + "}\",\"" + guid + "\"],\"categories\":[],\"fromPlans\":[]}"),
       "payload.scope: ids entries must be unique"},
      {"scope id same text twice", planStep("{\"ids\":[\"" + guid + "\",\"" + guid + "\"],\"categories\":[],\"fromPlans\":[]}"),
       "payload.scope: ids entries must be unique"},
      {"scope id no guid", planStep(R"({"ids":["wall-1"],"categories":[],"fromPlans":[]})"),
       "payload.scope: ids entries must be ARCHICAD element GUIDs (wall-1)"},
      {"scope id long, no guid", planStep("{\"ids\":[\"" + std::string(160, 'w') + "\"],\"categories\":[],\"fromPlans\":[]}"),
       "payload.scope: ids entries must be ARCHICAD element GUIDs (" + std::string(119, 'w') + "…)"},
      {"scope id bad char", planStep(R"({"ids":["a b"],"categories":[],"fromPlans":[]})"),
       "payload.scope: ids entries must match the contract pattern"},
      {"scope 501 ids", planStep("{\"ids\":" + ids501 + ",\"categories\":[],\"fromPlans\":[]}"),
       "payload.scope: ids has more than 500 entries"},
      {"scope categories", planStep("{\"ids\":[],\"categories\":[\"Walls\"],\"fromPlans\":[]}"),
       "payload.scope.categories must be empty: ARCHICAD has no categories (scopeCategories false); declare element "
       "GUIDs instead"},
      {"scope category malformed", planStep("{\"ids\":[],\"categories\":[\"W\"],\"fromPlans\":[]}"),
       "payload.scope: categories entries must match the contract pattern"},
      {"scope fromPlans 5", planStep(R"({"ids":[],"categories":[],"fromPlans":["a","b","c","d","e"]})"),
       "payload.scope: fromPlans has more than 4 entries"},
      {"scope ids not array", planStep(R"({"ids":{},"categories":[],"fromPlans":[]})"), "payload.scope: ids must be an array"},
      {"timeBudget 999", Changed("capture", "timeBudgetMs", "999"), "payload.timeBudgetMs must be an integer 1000-30000"},
      {"timeBudget 30001", Changed("capture", "timeBudgetMs", "30001"), "payload.timeBudgetMs must be an integer 1000-30000"},
      {"timeBudget 120000 archicad", Changed("archicad", "timeBudgetMs", "120000"),
       "payload.timeBudgetMs must be an integer 1000-30000"},
      {"timeBudget fraction", Changed("query", "timeBudgetMs", "1000.5"), "payload.timeBudgetMs must be an integer 1000-30000"},
      {"export timeBudget 120001", Changed("export_model", "timeBudgetMs", "120001"),
       "payload.timeBudgetMs must be an integer 1000-120000"},
      {"modelId upper", Changed("export_model", "modelId", R"("7C9E6679-7425-40DE-944B-E07FC1F90AE7")"),
       "payload.modelId must be a lowercase uuid v4"},
      {"maxBytes 0", Changed("export_model", "maxBytes", "0"), "payload.maxBytes must be an integer 1-209715200"},
      {"maxBytes over", Changed("export_model", "maxBytes", "209715201"), "payload.maxBytes must be an integer 1-209715200"},
      {"uploadUrl number", Changed("export_model", "uploadUrl", "5"), "payload.uploadUrl must be a string"},
      {"uploadUrl http", Changed("export_model", "uploadUrl", R"("http://example.com/x")"),
       "payload.uploadUrl over http must go to 127.0.0.1 or localhost"},
      {"language", Changed("execute", "language", R"("lua")"), "payload.language must be csharp, python or ruby"},
      {"code empty", queryWithoutCommands, "payload.code must be a non-empty string"},
      {"code too long", Changed("execute", "code", "\"" + std::string(65537, 'c') + "\""),
       "payload.code is 65537 bytes; the limit is 65536"},
      {"commands null", Changed("query", "commands", "null"), "payload.commands must be an array"},
      {"commands empty", Changed("archicad", "commands", "[]"), "payload.commands must hold 1-20 commands"},
      {"commands 21", Changed("archicad", "commands", Commands(21)), "payload.commands must hold 1-20 commands"},
      {"command not object", Changed("archicad", "commands", R"([{"api":"tapir","name":"A","parameters":{}},5])"),
       "payload.commands[1] must be an object"},
      {"command api JSON",
       Changed("archicad", "commands",
               R"([{"api":"tapir","name":"A","parameters":{}},{"api":"json","name":"B","parameters":{}},)"
               R"({"api":"JSON","name":"C","parameters":{}}])"),
       "payload.commands[2].api must be json or tapir"},
      {"command keys", Changed("archicad", "commands", R"([{"api":"tapir","name":"A"}])"),
       "payload.commands[0]: missing parameters"},
      {"command name", Changed("archicad", "commands", R"([{"api":"tapir","name":"1A","parameters":{}}])"),
       "payload.commands[0].name must match ^[A-Za-z][A-Za-z0-9_.]{0,79}$"},
      {"command parameters", Changed("archicad", "commands", R"([{"api":"tapir","name":"A","parameters":[]}])"),
       "payload.commands[0].parameters must be an object"},
      {"target not object", Changed("undo", "target", R"("x")"), "payload.target must be an object"},
      {"target both", Changed("undo", "target", R"({"commandId":")" + kCommandId + R"(","planId":"p"})"),
       "payload.target must be exactly {commandId} or {planId}"},
      {"target empty", Changed("undo", "target", "{}"), "payload.target must be exactly {commandId} or {planId}"},
      {"target bad commandId", Changed("undo", "target", R"({"commandId":"cmd_x"})"), "payload.target.commandId is not a commandId"},
      {"target bad planId", Changed("undo", "target", R"({"planId":"p/1"})"), "payload.target.planId must be [A-Za-z0-9_-]{1,64}"},
      {"snapshotId", Changed("restore_snapshot", "snapshotId", R"("")"), "payload.snapshotId must be [A-Za-z0-9_-]{1,64}"},
      {"acceptLostEdits -1", Changed("restore_snapshot", "acceptLostEdits", "-1"),
       "payload.acceptLostEdits must be null or an integer >= 0"},
      {"acceptLostEdits text", Changed("restore_snapshot", "acceptLostEdits", R"("1")"),
       "payload.acceptLostEdits must be null or an integer >= 0"},
      {"view", capture({{"view", R"("side")"}}), "payload.view must be plan, 3d or current"},
      {"3d without angle", capture({{"view", R"("3d")"}}),
       "payload.angle must be one of iso_ne, iso_nw, iso_se, iso_sw, top, front, back, left, right for view 3d"},
      {"current with angle", capture({{"view", R"("current")"}, {"angle", R"("top")"}}),
       "payload.angle must be null unless view is 3d"},
      {"zoomTo null", capture({{"zoomTo", "null"}}), "payload.zoomTo must be an array"},
      {"zoomTo 101", capture({{"zoomTo", zoom101}}), "payload.zoomTo has more than 100 ids"},
      {"zoomTo 101 with an empty entry", capture({{"zoomTo", zoom101Empty49}}),
       "payload.zoomTo entries must be strings of 1-160 characters"},
      {"zoomTo twice", capture({{"zoomTo", R"(["a","a"])"}}), "payload.zoomTo entries must be unique"},
      {"zoomTo 19000", capture({{"zoomTo", zoom19000}}), "payload.zoomTo has more than 100 ids"},
      {"zoomTo 19000, the last one twice", capture({{"zoomTo", zoom19000LastTwice}}),
       "payload.zoomTo entries must be unique"},
      {"zoomTo 161", capture({{"zoomTo", "[\"" + std::string(161, 'z') + "\"]"}}),
       "payload.zoomTo entries must be strings of 1-160 characters"},
      {"level with 3d", capture({{"view", R"("3d")"}, {"angle", R"("top")"}, {"level", R"("L1")"}}),
       "payload.level is only for view plan"},
      {"level number", capture({{"level", "5"}}), "payload.level must be null or a string"},
      {"level empty", capture({{"level", R"("")"}}), "payload.level must be null or 1-160 characters"},
      {"maxDimension 255", capture({{"maxDimension", "255"}}), "payload.maxDimension must be an integer 256-2048"},
      {"maxDimension 2049", capture({{"maxDimension", "2049"}}), "payload.maxDimension must be an integer 256-2048"},
      {"format", capture({{"format", R"("gif")"}}), "payload.format must be png or jpeg"},
  };
  for (const auto& c : cases) {
    // The envelope is valid in every row, so each refusal comes from the command alone.
    const ParseResult r = ValidateCommand(CommandMessage(), c.command);
    EXPECT_FALSE(r.parsed.has_value()) << c.what;
    EXPECT_EQ(r.code, "INVALID_REQUEST") << c.what;
    // The full sentence is compared, including indexes and shortened values. Indexes count from 0,
    // so the third command is "commands[2]". An id of 160 letters is quoted as 119 of them plus an
    // ellipsis, 120 characters in all.
    EXPECT_EQ(r.message, c.message) << c.what;
    // id and type come from the envelope, so they are filled in even for the row whose command is
    // not an object at all.
    EXPECT_EQ(r.id, kId) << c.what;
    EXPECT_EQ(r.type, "cad.command") << c.what;
  }
}

TEST(ValidateCommand, ARefusalCarriesTheWellFormedIdentity) {
  // Breaks the kind but leaves commandId intact, and the next line adds a well-formed planId, to
  // see which parts of the identity survive a refusal.
  JsonValue v = Changed("undo", "kind", R"("teleport")");
  v.Set("planId", Json(R"("plan-7")"));
  const ParseResult r = ValidateCommand(CommandMessage(), v);
  EXPECT_EQ(r.commandId, kCommandId);
  // The unknown kind is left empty instead of being echoed, while the two valid ids beside it are
  // kept.
  EXPECT_EQ(r.kind, "");
  EXPECT_EQ(r.planId, "plan-7");

  Message hello = CommandMessage();
  // The wrong type is a fault of the envelope, not of the command.
  hello.type = "cad.hello";
  const ParseResult notCommand = ValidateCommand(hello, Valid("undo"));
  EXPECT_EQ(notCommand.message, "not a cad.command");
  // Even with the wrong message type the command's kind is still read, so the refusal can say what
  // was sent.
  EXPECT_EQ(notCommand.kind, "undo");
}

// Values exactly at a limit, most of them the counterparts of refusals above: 100 ids against 101,
// 20 commands against 21, 400 characters against 401. A limit that slipped by one would fail in
// one test or the other.
TEST(ValidateCommand, BoundariesThatPass) {
  JsonValue capture = Valid("capture");
  // 256 is the lower limit; the upper one, 2048, is already part of the valid capture command.
  capture.Set("maxDimension", Json("256"));
  capture.Set("zoomTo", Json(Array(100, [](std::size_t i) { return "\"z" + std::to_string(i) + "\""; })));
  EXPECT_TRUE(ValidateCommand(CommandMessage(), capture).parsed.has_value());
  EXPECT_TRUE(ValidateCommand(CommandMessage(), Changed("archicad", "commands", Commands(20))).parsed.has_value());
  EXPECT_TRUE(ValidateCommand(CommandMessage(), Changed("undo", "summary", "\"" + std::string(400, 's') + "\"")).parsed);
  // 65536 is 64 * 1024. The refusal sentence counts the code in bytes, which equals characters
  // here because the filler is ASCII.
  EXPECT_TRUE(ValidateCommand(CommandMessage(), Changed("execute", "code", "\"" + std::string(65536, 'c') + "\"")).parsed);
  EXPECT_TRUE(ValidateCommand(CommandMessage(), Changed("export_model", "maxBytes", "1")).parsed);
  // Undo has no scope member, so its planId can be set alone; an archicad command would need a
  // scope object with it.
  EXPECT_TRUE(ValidateCommand(CommandMessage(), Changed("undo", "planId", "\"" + std::string(64, 'p') + "\"")).parsed);
}

TEST(ParseTextArray, EmptiesItsOutputAndCountsAfterTheEntries) {
  // Holds an entry from the start, so the comparison below fails unless the function empties its
  // output before adding.
  std::vector<std::string> out{"stale"};
  std::string error;
  // The predicate accepts any text, which leaves the array's own rules as the only possible cause
  // of a refusal. Two entries with a limit of 2 also show that the limit is inclusive.
  EXPECT_TRUE(ParseTextArray(Json(R"(["a","b"])"), "x", 2, [](std::string_view) { return true; }, out, error));
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(ParseTextArray(Json(R"(["a","b","c"])"), "x", 2, [](std::string_view) { return true; }, out, error));
  EXPECT_EQ(error, "x has more than 2 entries");
  // The number 1 is refused with the pattern sentence although the predicate would accept any
  // text: an entry that is not a string counts as a mismatch.
  EXPECT_FALSE(ParseTextArray(Json(R"(["a",1])"), "x", 2, [](std::string_view) { return true; }, out, error));
  EXPECT_EQ(error, "x entries must match the contract pattern");
}

}  // namespace
}  // namespace Korvane::CadV2
