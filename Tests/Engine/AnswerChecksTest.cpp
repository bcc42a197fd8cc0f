#include "Engine/AnswerChecks.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

const std::string kA = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string kB = "BBBBBBBB-0000-0000-0000-000000000002";

AnswerCheckContext Read(const std::string& name = "GetLayers") {
  AnswerCheckContext context;
  context.name = name;
  return context;
}

AnswerCheckContext Write(const std::string& name, const std::string& effect, std::int32_t expected = -1,
                         std::vector<std::string> ids = {}) {
  AnswerCheckContext context;
  context.name = name;
  context.effect = effect;
  context.expectedItems = expected;
  context.ids = std::move(ids);
  return context;
}

struct AnswerCase {
  const char* what;
  std::int32_t hostError;
  std::string answer;
  AnswerCheckContext context;
  bool ok;
  std::string message;
};

TEST(CheckTapirAnswer, ShapesAndFlags) {
  const std::vector<AnswerCase> cases = {
      {"host error, not parsed", static_cast<std::int32_t>(0x81060068u), "not json", Read(), false,
       "GetLayers: ARCHICAD answered error -2130313112"},
      {"empty answer", 0, "", Read(), false, "GetLayers: the answer is not a JSON object (unexpected end at offset 0)"},
      {"array root", 0, "[1]", Read(), false, "GetLayers: the answer is not a JSON object ()"},
      {"JSON API refused, no error", 0, R"({"succeeded":false})", Read(), false,
       "GetLayers: the JSON API refused the command (no error given)"},
      {"JSON API refused with an error", 0, R"({"succeeded":"yes","error":{"code":42,"message":"no"}})", Read(), false,
       "GetLayers: the JSON API refused the command (code 42: no)"},
      {"inner object judged", 0, R"({"succeeded":true,"result":{"addOnCommandResponse":{"success":true}}})", Read(),
       true, "GetLayers: succeeded"},
      {"result without inner object", 0, R"({"succeeded":true,"result":{"layers":[]}})", Read(), true,
       "GetLayers: succeeded"},
      {"inner response not an object", 0, R"({"succeeded":true,"result":{"addOnCommandResponse":[1]}})", Read(), false,
       "GetLayers: Tapir's response is not an object"},
      {"null error is no error", 0, R"({"error":null,"layers":[]})", Read(), true, "GetLayers: succeeded"},
      {"Tapir error", 0, R"({"error":{"message":"bad input"}})", Read(), false,
       "GetLayers: Tapir reported an error (bad input)"},
      {"Tapir success false", 0, R"({"success":false})", Read(), false, "GetLayers: Tapir reported success:false"},
      {"executionResults not an array", 0, R"({"executionResults":{}})", Read(), false,
       "GetLayers: executionResults is not an array"},
      {"one failed item", 0, R"({"executionResults":[{"success":false,"error":{"code":7,"message":"bad"}}]})",
       Write("DeleteElements", "delete"), false,
       "DeleteElements: 1 failure(s) although ARCHICAD reported no error; first: item 0: code 7: bad"},
      {"partly applied", 0, R"({"executionResults":[{"success":true},{"success":"true"}]})",
       Write("ModifyWalls", "change"), false,
       "ModifyWalls: 1 failure(s) although ARCHICAD reported no error; first: item 1: success is not true (partly "
       "applied)"},
      {"items all succeeded", 0, R"({"executionResults":[{"success":true},{"success":true}]})",
       Write("SetPropertyValuesOfElements", "items", 2), true, "SetPropertyValuesOfElements: 2 item(s) succeeded"},
      {"more results than items", 0,
       R"({"executionResults":[{"success":true},{"success":true},{"success":true}]})",
       Write("SetPropertyValuesOfElements", "items", 2), false,
       "SetPropertyValuesOfElements: 1 failure(s) although ARCHICAD reported no error; first: Tapir answered 3 "
       "result(s) for 2 item(s)"},
      {"change without results", 0, R"({})", Write("ModifyWalls", "change"), false,
       "ModifyWalls: Tapir returned no executionResults"},
      {"create without elements", 0, R"({"layers":[]})", Write("CreateWalls", "create"), false,
       "CreateWalls: Tapir returned no elements"},
      {"attributes without ids", 0, R"({})", Write("CreateLayers", "attributes"), false,
       "CreateLayers: Tapir returned no attributeIds"},
      {"empty elements for two items", 0, R"({"elements":[]})", Write("CreateWalls", "create", 2), false,
       "CreateWalls: 1 failure(s) although ARCHICAD reported no error; first: Tapir answered 0 result(s) for 2 "
       "item(s)"},
      {"elements not an array", 0, R"({"elements":{}})", Write("CreateWalls", "create"), false,
       "CreateWalls: elements is not an array"},
      {"a read ignores elements", 0, R"({"elements":{}})", Read("GetAllElements"), true, "GetAllElements: succeeded"},
      {"created ids", 0,
       R"({"elements":[{"elementId":{"guid":"aaaaaaaa-0000-0000-0000-000000000001"}},{"error":{"code":-5}}]})",
       Write("CreateWalls", "create", 2), false,
       "CreateWalls: 1 failure(s) although ARCHICAD reported no error; first: item 1: code -5 (partly applied)"},
      {"created ids all fine", 0, R"({"elements":[{"elementId":{"guid":"aaaaaaaa-0000-0000-0000-000000000001"}}]})",
       Write("CreateWalls", "create", 1), true, "CreateWalls: 1 item(s) succeeded"},
      {"attribute without id", 0, R"({"attributeIds":[{"attributeId":{}}]})", Write("CreateLayers", "attributes"),
       false, "CreateLayers: 1 failure(s) although ARCHICAD reported no error; first: item 0: no id returned"},
      // DeleteElements answers one result for the whole list; its per-item form is read as above.
      {"one delete result for every item", 0,
       R"({"succeeded":true,"result":{"addOnCommandResponse":{"success":true}}})", Write("DeleteElements", "delete", 2),
       true, "DeleteElements: 2 item(s) succeeded"},
      {"one delete result, no expectation", 0, R"({"success":true})", Write("DeleteElements", "delete"), true,
       "DeleteElements: succeeded"},
      {"one delete result failed", 0,
       R"({"success":false,"error":{"code":-2130313115,"message":"The element does not exist."}})",
       Write("DeleteElements", "delete", 1), false,
       "DeleteElements: Tapir reported an error (code -2130313115: The element does not exist.)"},
      {"one delete result not a boolean", 0, R"({"success":"true"})", Write("DeleteElements", "delete", 1), false,
       "DeleteElements: Tapir returned no executionResults"},
      {"a per-item command needs its results", 0, R"({"success":true})", Write("ModifyWalls", "change", 1), false,
       "ModifyWalls: Tapir returned no executionResults"},
  };
  for (const AnswerCase& c : cases) {
    AnswerCheck check = CheckTapirAnswer(c.hostError, c.answer, c.context);
    EXPECT_EQ(check.ok, c.ok) << c.what;
    EXPECT_EQ(check.message, c.message) << c.what;
    EXPECT_EQ(check.reasonCode, c.ok ? "" : "RUNTIME_ERROR") << c.what;
  }
}

TEST(CheckTapirAnswer, KeepsTheResponseAndCreatedIds) {
  AnswerCheck check = CheckTapirAnswer(
      0, R"({"succeeded":true,"result":{"addOnCommandResponse":{"elements":[{"elementId":{"guid":"{aaaaaaaa-0000-0000-0000-000000000001}"}}]}}})",
      Write("CreateWalls", "create", 1));
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.createdIds, (std::vector<std::string>{kA}));
  ASSERT_TRUE(check.response.has_value());
  EXPECT_EQ(check.response->ToString(), R"({"elements":[{"elementId":{"guid":"{aaaaaaaa-0000-0000-0000-000000000001}"}}]})");

  AnswerCheck failed = CheckTapirAnswer(0, R"({"success":false,"x":1})", Read());
  ASSERT_TRUE(failed.response.has_value());
  EXPECT_EQ(failed.response->ToString(), R"({"success":false,"x":1})");
}

TEST(CheckTapirAnswer, NotesAreCappedAtTwenty) {
  std::string answer = R"({"executionResults":[)";
  for (int i = 0; i < 25; ++i) answer += std::string(i ? "," : "") + R"({"success":false,"error":"x"})";
  answer += "]}";
  AnswerCheck check = CheckTapirAnswer(0, answer, Write("DeleteElements", "delete"));
  EXPECT_EQ(check.notes.size(), 20u);
  EXPECT_EQ(check.message, "DeleteElements: 20+ failure(s) although ARCHICAD reported no error; first: item 0: x");
  EXPECT_FALSE(check.partlyApplied);

  AnswerCheck longNote = CheckTapirAnswer(
      0, R"({"executionResults":[{"success":false,"error":")" + std::string(400, 'e') + R"("}]})",
      Write("DeleteElements", "delete"));
  ASSERT_EQ(longNote.notes.size(), 1u);
  EXPECT_EQ(longNote.notes[0], "item 0: " + std::string(280, 'e') + "…[truncated]");
}

TEST(CheckTapirAnswer, WriteHeldAgainstTheModels) {
  ModelSnapshot before;
  before.stamps[kA] = 5;
  ModelSnapshot after;
  after.stamps[kA] = 5;
  after.stamps[kB] = 9;

  auto check = [&](const std::string& answer, AnswerCheckContext context) {
    context.before = &before;
    context.after = &after;
    return CheckTapirAnswer(0, answer, context).message;
  };
  const std::string created = R"({"elements":[{"elementId":{"guid":")";
  EXPECT_EQ(check(created + kA + R"("}}]})", Write("CreateWalls", "create")),
            "CreateWalls: 1 failure(s) although ARCHICAD reported no error; first: " + kA +
                " was reported created but existed before");
  EXPECT_EQ(check(created + "CCCCCCCC-0000-0000-0000-000000000003" + R"("}}]})", Write("CreateWalls", "create")),
            "CreateWalls: 1 failure(s) although ARCHICAD reported no error; first: "
            "CCCCCCCC-0000-0000-0000-000000000003 was reported created but is not in the project");
  EXPECT_EQ(check(created + kB + R"("}}]})", Write("CreateWalls", "create")), "CreateWalls: 1 item(s) succeeded");

  const std::string oneOk = R"({"executionResults":[{"success":true}]})";
  EXPECT_EQ(check(oneOk, Write("DeleteElements", "delete", -1, {kA})),
            "DeleteElements: 1 failure(s) although ARCHICAD reported no error; first: " + kA +
                " was reported deleted but is still in the project");
  EXPECT_EQ(check(oneOk, Write("DeleteElements", "delete", -1, {"dddddddd-0000-0000-0000-000000000004"})),
            "DeleteElements: 1 failure(s) although ARCHICAD reported no error; first: "
            "DDDDDDDD-0000-0000-0000-000000000004 did not exist before the command (Tapir 1.7.0 reports success for "
            "a missing GUID, 1.8.0 a failed item)");
  // A single success answered for a delete is held against the models like per-item ones.
  EXPECT_EQ(check(R"({"success":true})", Write("DeleteElements", "delete", 1, {kA})),
            "DeleteElements: 1 failure(s) although ARCHICAD reported no error; first: " + kA +
                " was reported deleted but is still in the project");
  EXPECT_EQ(check(oneOk, Write("ModifyWalls", "change", -1, {kA})),
            "ModifyWalls: 1 failure(s) although ARCHICAD reported no error; first: " + kA +
                ": ModifyWalls reported no error but changed nothing (modiStamp unchanged)");
  EXPECT_EQ(check(oneOk, Write("ModifyWalls", "change", -1, {kB})),
            "ModifyWalls: 1 failure(s) although ARCHICAD reported no error; first: " + kB +
                " did not exist before the command");
  ModelSnapshot gone;
  before.stamps[kB] = 1;
  std::swap(after, gone);
  EXPECT_EQ(check(oneOk, Write("ModifyWalls", "change", -1, {kB})),
            "ModifyWalls: 1 failure(s) although ARCHICAD reported no error; first: " + kB +
                " was to be changed but is gone");
}

TEST(ErrorCodeText, Forms) {
  auto text = [](const std::string& json) {
    AnswerCheck check = CheckTapirAnswer(0, R"({"error":)" + json + "}", Read("X"));
    return check.message;
  };
  EXPECT_EQ(text(R"({"code":"E1"})"), "X: Tapir reported an error (code E1)");
  EXPECT_EQ(text(R"({"message":{"a":1}})"), R"(X: Tapir reported an error ({"a":1}))");
  EXPECT_EQ(text(R"({"other":true})"), R"(X: Tapir reported an error ({"other":true}))");
  EXPECT_EQ(text(R"("plain")"), "X: Tapir reported an error (plain)");
  EXPECT_EQ(text("12"), "X: Tapir reported an error (12)");
}

}  // namespace
}  // namespace Korvane::CadV2
