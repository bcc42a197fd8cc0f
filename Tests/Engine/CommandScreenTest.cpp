/*
 * Checks the gate that decides whether a list of host commands may run, by comparing its whole
 * verdict, message text included. ScreenCommands judges a kind, the commands and the Tapir
 * version; ScreenCommandsWith takes the allow-list as an argument too, so a test can bring its
 * own. The helpers build command specs from JSON text, and the table test states one refusal or
 * pass per row. The last two tests go to the searches for copy flags and element ids directly,
 * with JSON shapes that the table does not reach.
 */
#include "Engine/CommandScreen.h"

#include <gtest/gtest.h>

#include "Foundation/ParseJson.h"

namespace Korvane::CadV2 {
namespace {

// A parse failure is reported with the text but does not stop the test, because EXPECT_TRUE is
// non-fatal; the caller then goes on with whatever value the parser left.
JsonValue Json(const std::string& text) {
  JsonParseResult parsed = ParseJson(text, 32, false);
  EXPECT_TRUE(parsed.ok) << parsed.error << " in " << text;
  return parsed.value;
}

// Parameters default to an empty object, so a row that only cares about the name can leave them
// out.
HostCommandSpec Cmd(const std::string& api, const std::string& name, const std::string& parameters = "{}") {
  return HostCommandSpec{api, name, Json(parameters)};
}

// Upper case without braces is the form the screen reports ids in, so these double as expected
// values for input written in lower case or with braces.
const char* kWall = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* kDoor = "9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D";

// One row: the input of ScreenCommands, then the verdict it must give. A finding is a pair of the
// rule and the matched "api name" text, in command order.
struct ScreenCase {
  const char* what;
  std::string kind;
  std::vector<HostCommandSpec> commands;
  std::string version;
  std::string status;
  std::string reasonCode;
  std::string message;
  std::vector<std::pair<std::string, std::string>> findings;
};

// A row whose input breaks two rules pins which one answers first: QuitArchicad with an empty
// version gives BLOCKED_API, not the missing-Tapir refusal, so names are judged before the
// version. Reordering the checks changes such verdicts.
TEST(CommandScreen, RulesInOrder) {
  // Three items, of which two have copy true; the third has copy false and is left out of the "2
  // item(s)" in the message.
  const std::string moveCopy =
      R"({"elementsWithMoveVectors":[{"elementId":{"guid":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"},"copy":true},)"
      R"({"elementId":{"guid":"9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D"},"copy":true},{"copy":false}]})";
  // Message counts cover the offending commands, not the list: SaveProject with GetAllElements
  // reports 1, and GetLayers, CreateWalls and Frobnicate as a query report 2, since GetLayers is a
  // read. The same ChangeSelectionOfElements fails in a query but passes in an archicad action. A
  // query that carries a non-read gets status failed; the other refusals here are rejected.
  const std::vector<ScreenCase> cases = {
      {"capture kind", "capture", {Cmd("tapir", "GetAllElements")}, "1.8.0", "rejected", "UNSUPPORTED",
       "the command screen checks kinds archicad and query only", {}},
      {"no commands", "archicad", {}, "1.8.0", "rejected", "INVALID_REQUEST", "no commands", {}},
      {"blocked name first", "archicad", {Cmd("tapir", "SaveProject"), Cmd("tapir", "GetAllElements")}, "1.8.0",
       "rejected", "BLOCKED_API",
       "1 command(s) are not on the Tapir 1.8.0 allow-list, first tapir SaveProject (blocked:files_and_process); "
       "nothing ran",
       {{"blocked:files_and_process", "tapir SaveProject"}}},
      {"json add-on command and an unknown json command", "archicad",
       {Cmd("json", "API.ExecuteAddOnCommand"), Cmd("json", "API.GetElements"), Cmd("ftp", "Get")}, "1.8.0",
       "rejected", "BLOCKED_API",
       "3 command(s) are not on the Tapir 1.8.0 allow-list, first json API.ExecuteAddOnCommand "
       "(blocked:json_addon_command); nothing ran",
       {{"blocked:json_addon_command", "json API.ExecuteAddOnCommand"},
        {"unknown", "json API.GetElements"},
        {"unknown", "ftp Get"}}},
      {"findings win over a missing Tapir", "archicad", {Cmd("tapir", "QuitArchicad")}, "", "rejected",
       "BLOCKED_API",
       "1 command(s) are not on the Tapir 1.8.0 allow-list, first tapir QuitArchicad (blocked:files_and_process); "
       "nothing ran",
       {{"blocked:files_and_process", "tapir QuitArchicad"}}},
      {"query carrying a selection change", "query", {Cmd("tapir", "ChangeSelectionOfElements")}, "1.8.0", "failed",
       "READ_ONLY_VIOLATION",
       "a query may carry only the Tapir 1.8.0 read commands; 1 command(s) are not reads, first tapir "
       "ChangeSelectionOfElements (read_only:selection); nothing ran",
       {{"read_only:selection", "tapir ChangeSelectionOfElements"}}},
      {"query carrying a write and an unknown name", "query",
       {Cmd("tapir", "GetLayers"), Cmd("tapir", "CreateWalls", R"({"wallsData":[]})"), Cmd("tapir", "Frobnicate")},
       "1.8.0", "failed", "READ_ONLY_VIOLATION",
       "a query may carry only the Tapir 1.8.0 read commands; 2 command(s) are not reads, first tapir CreateWalls "
       "(read_only:write); nothing ran",
       {{"read_only:write", "tapir CreateWalls"}, {"unknown", "tapir Frobnicate"}}},
      {"selection change in a step is fine", "archicad", {Cmd("tapir", "ChangeSelectionOfElements")}, "1.8.0",
       "allowed", "", "allowed", {}},
      {"other Tapir version", "archicad", {Cmd("tapir", "GetAllElements")}, "1.7.0", "rejected", "UNSUPPORTED",
       "Tapir 1.8.0 is not loaded (GetAddOnVersion: 1.7.0); nothing ran", {}},
      {"no Tapir", "query", {Cmd("tapir", "GetAllElements")}, "", "rejected", "UNSUPPORTED",
       "Tapir 1.8.0 is not loaded (GetAddOnVersion: none); nothing ran", {}},
      {"two writes", "archicad",
       {Cmd("tapir", "CreateWalls"), Cmd("tapir", "GetAllElements"), Cmd("tapir", "CreateSlabs")}, "1.8.0",
       "rejected", "UNSUPPORTED",
       "one ARCHICAD action carries one Tapir write command (its own undo step); this one has 2 (CreateWalls, "
       "CreateSlabs): split it into separate actions; nothing ran",
       {}},
      {"move with copies", "archicad", {Cmd("tapir", "MoveElements", moveCopy)}, "1.8.0", "rejected", "UNSUPPORTED",
       "MoveElements with copy (2 item(s)) is not supported: Tapir does not report the copies, so they cannot be "
       "undone. Make the copy with the matching Create* command (CreateWalls, CreateSlabs, ...) at the new position, "
       "or send MoveElements without copy to move the element itself; nothing ran",
       {}},
      {"id that is no GUID", "archicad",
       {Cmd("tapir", "DeleteElements", R"({"elements":[{"elementId":{"guid":"abc"}}]})")}, "1.8.0", "rejected",
       "INVALID_REQUEST", "DeleteElements: element id abc is not a GUID; nothing ran", {}},
  };
  for (const ScreenCase& c : cases) {
    ScreenVerdict v = ScreenCommands(c.kind, c.commands, c.version);
    EXPECT_EQ(v.status, c.status) << c.what;
    EXPECT_EQ(v.reasonCode, c.reasonCode) << c.what;
    EXPECT_EQ(v.message, c.message) << c.what;
    // The blocked flag stands for findings only. Refusals over the version, the number of writes,
    // copies or a bad GUID leave it false with an empty list, so a caller must look at status to
    // know whether the commands may run.
    EXPECT_EQ(v.screen.blocked, !c.findings.empty()) << c.what;
    // A wrong size must stop here, since the loop below indexes both lists by the expected count.
    // ASSERT leaves the whole test, so later rows are not checked after it.
    ASSERT_EQ(v.screen.findings.size(), c.findings.size()) << c.what;
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(v.screen.findings[i].rule, c.findings[i].first) << c.what;
      EXPECT_EQ(v.screen.findings[i].match, c.findings[i].second) << c.what;
    }
  }
}

TEST(CommandScreen, JsonOnlyListIsNotHeldToTheTapirVersion) {
  // A copy, so the change below does not reach the shared instance that other tests use.
  TapirAllowList list = TapirAllowList::Instance();
  list.jsonApiNames = {"API.GetProductInfo"};
  // An empty version refuses a Tapir command, yet this list holds a json command alone and passes.
  ScreenVerdict v = ScreenCommandsWith("archicad", {Cmd("json", "API.GetProductInfo")}, "", list);
  EXPECT_EQ(v.status, "allowed");
  EXPECT_EQ(v.tapirWrites, 0);
}

TEST(CommandScreen, BrokenAllowListRefusesEverything) {
  TapirAllowList broken;
  broken.error = "tapirVersion missing";
  // The load error is answered before the command is judged: GetAllElements is a permitted read,
  // yet the verdict names the list's error as the cause.
  ScreenVerdict v = ScreenCommandsWith("query", {Cmd("tapir", "GetAllElements")}, "1.8.0", broken);
  EXPECT_EQ(v.status, "rejected");
  EXPECT_EQ(v.reasonCode, "BLOCKED_API");
  EXPECT_EQ(v.message, "the Tapir allow-list could not be read (tapirVersion missing); nothing ran");
}

TEST(CommandScreen, AllowedWriteCarriesItsIdsEffectAndItemCount) {
  // Two items name the same wall, once in lower case with braces and once in plain upper case, and
  // the third names the door. The leading note is a text, so the item count has to pass over it to
  // reach windowsData.
  const std::string params = std::string(R"({"note":"x","windowsData":[)") +
                             R"({"ownerWallId":{"guid":"{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"}},)" +
                             R"({"ownerWallId":{"guid":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"}},)" +
                             R"({"elementId":{"guid":")" + kDoor + R"("}}]})";
  ScreenVerdict v = ScreenCommands(
      "archicad", {Cmd("tapir", "GetAllElements"), Cmd("tapir", "CreateWindows", params), Cmd("tapir", "GetLayers")},
      "1.8.0");
  EXPECT_EQ(v.status, "allowed");
  EXPECT_EQ(v.reasonCode, "");
  EXPECT_EQ(v.message, "allowed");
  EXPECT_FALSE(v.screen.blocked);
  EXPECT_TRUE(v.screen.findings.empty());
  EXPECT_EQ(v.tapirWrites, 1);
  EXPECT_EQ(v.writeName, "CreateWindows");
  EXPECT_EQ(v.writeEffect, "create");
  // Items are counted before duplicates are merged: three entries give 3, although they name two
  // distinct elements.
  EXPECT_EQ(v.itemCount, 3);
  EXPECT_EQ(v.elementIds, (std::vector<std::string>{kWall, kDoor}));
  // ownerWallId counts as an element id and as a host id, elementId as an element id only, so the
  // door is missing here.
  EXPECT_EQ(v.hostIds, (std::vector<std::string>{kWall}));

  // An array deeper down is not the item list: y lies inside x, so the count is 0 and the command
  // is still allowed.
  ScreenVerdict noArray = ScreenCommands("archicad", {Cmd("tapir", "CreateWalls", R"({"x":{"y":[1]}})")}, "1.8.0");
  EXPECT_EQ(noArray.status, "allowed");
  EXPECT_EQ(noArray.itemCount, 0);
}

TEST(CommandScreen, CountCopyItems) {
  // A copy member counts unless its value is false: the text "no", null and 0 each count, which
  // errs towards refusal. The value of a counted copy is not counted again, so
  // {"copy":{"copy":true}} gives 1, while nested arrays and objects are searched. The bare text
  // "copy" is no member and gives 0.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {R"({"items":[{"copy":true},{"copy":true},{"copy":false}]})", 2},
      {R"({"items":[{"copy":"no"}]})", 1},
      {R"({"items":[{"copy":null},{"copy":0}]})", 2},
      {R"({"copy":{"copy":true}})", 1},
      {R"({"items":[{"moveVector":{"x":1}}]})", 0},
      {R"([[{"copy":true}],{"a":{"copy":true}}])", 2},
      {R"("copy")", 0},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(CountCopyItems(Json(text)), count) << text;

  // Without a copy member the same command passes, and its effect is change and not create.
  ScreenVerdict plainMove = ScreenCommands(
      "archicad",
      {Cmd("tapir", "MoveElements",
           std::string(R"({"elementsWithMoveVectors":[{"elementId":{"guid":")") + kWall + R"("}}]})")},
      "1.8.0");
  EXPECT_EQ(plainMove.status, "allowed");
  EXPECT_EQ(plainMove.writeEffect, "change");
}

TEST(CommandScreen, CollectElementGuids) {
  std::vector<std::string> guids;
  std::vector<std::string> bad;
  // The key list limits the search: the guid under other is skipped because other is not in it.
  // The lower-case door id comes back in upper case. The object with id x has no guid at its own
  // level, so the search goes down and finds the wall. The number 7 is not text and lands in
  // neither list.
  CollectElementGuids(Json(std::string(R"({"a":[{"elementId":{"guid":"9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d"}},)") +
                           R"({"elementId":{"guid":"nope","elementId":{"guid":")" + kWall + R"("}}},)" +
                           R"({"elementId":{"id":"x","inner":{"elementId":{"guid":")" + kWall + R"("}}}},)" +
                           R"({"elementId":{"guid":7}},{"other":{"guid":")" + kWall + R"("}}]})"),
                      {"elementId"}, guids, bad);
  // A key whose object holds a text guid is not searched further; one without is.
  EXPECT_EQ(guids, (std::vector<std::string>{kDoor, kWall}));
  // The rejected text is kept as it was written, so a message can quote it, as the DeleteElements
  // row above does with abc.
  EXPECT_EQ(bad, (std::vector<std::string>{"nope"}));
}

}  // namespace
}  // namespace Korvane::CadV2
