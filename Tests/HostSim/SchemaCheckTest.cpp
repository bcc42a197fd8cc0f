// The schema checker over the subset Tapir's published schemas use, and the published
// schemas themselves as the simulated Tapir reads them.

#include "Foundation/ParseJson.h"
#include "HostSim/Tapir/JsonSchemaCheck.h"
#include "HostSim/Tapir/TapirSchemas.h"

#include <gtest/gtest.h>

using namespace HostSim;
using Korvane::JsonValue;

namespace {

// A text that does not parse fails the test but does not stop it, since EXPECT_TRUE lets the
// function go on and return whatever value the parser left.
JsonValue Json(const std::string& text) {
  Korvane::JsonParseResult parsed = Korvane::ParseJson(text, 64, false);
  EXPECT_TRUE(parsed.ok) << text << ": " << parsed.error;
  return parsed.value;
}

// Drives one checker through small schema and value pairs, mostly an accepted value next to a
// refused one for the same keyword. The three definitions serve the $ref and oneOf cases: Ok and
// Failed both have a success member and differ in the value its enum allows and in whether error
// is required.
TEST(SchemaCheckTest, EachKeywordAcceptsAndRefuses) {
  const JsonValue definitions = Json(R"({"Id":{"type":"object","properties":{"guid":{"type":"string",)"
                                     R"("pattern":"^[0-9a-f]{4}$"}},"additionalProperties":false,"required":["guid"]},)"
                                     R"("Ok":{"type":"object","properties":{"success":{"type":"boolean","enum":[true]}},)"
                                     R"("additionalProperties":false,"required":["success"]},)"
                                     R"("Failed":{"type":"object","properties":{"success":{"type":"boolean","enum":[false]},)"
                                     R"("error":{}},"additionalProperties":false,"required":["success","error"]}})");
  // The checker is given the address of the definitions, so they are declared first and stay alive
  // for the whole test.
  const JsonSchemaCheck check(&definitions);
  struct Case {
    const char* schema;
    const char* value;
    const char* failure;  // empty: conforms; else a part of the first failure
  };
  // The oneOf cases show both ways to miss exactly one match. {"success":false} breaks the enum of
  // Ok and lacks the error that Failed requires, so it matches none; 2 is both a number and an
  // integer, so it matches two. The limits differ as well: 0 passes "minimum":0 but not
  // "exclusiveMinimum":0.
  const std::vector<Case> cases = {
      {R"({"type":"integer"})", "3", ""},
      {R"({"type":"integer"})", "3.5", "expected"},
      {R"({"type":"number"})", "3", ""},
      {R"({"type":"number"})", R"("3")", "expected"},
      {R"({"type":"object","required":["a"]})", R"({"b":1})", "member a is required"},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"a":"x","b":1})",
       "member b is not allowed"},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"a":"x","b":1})", ""},
      {R"({"properties":{"a":{"type":"string"}}})", R"({"a":1})", "$.a: expected"},
      {R"({"type":"string","enum":["Wall","Slab"]})", R"("Roof")", "is not one of"},
      {R"({"type":"array","items":{"type":"number"},"minItems":2,"maxItems":3})", "[1]", "fewer than"},
      {R"({"type":"array","items":{"type":"number"},"minItems":2,"maxItems":3})", "[1,2,3,4]", "more than"},
      {R"({"type":"array","items":{"type":"number"}})", R"([1,"x"])", "$[1]: expected"},
      {R"({"type":"number","exclusiveMinimum":0})", "0", "not above"},
      {R"({"type":"number","minimum":0})", "0", ""},
      {R"({"type":"number","minimum":0})", "-0.5", "below the minimum"},
      {R"({"type":"string","minLength":1})", R"("")", "too short"},
      {R"({"$ref":"#/Id"})", R"({"guid":"0a1b"})", ""},
      {R"({"$ref":"#/Id"})", R"({"guid":"0A1B"})", "does not match"},
      {R"({"$ref":"#/Nowhere"})", "{}", "unknown reference"},
      {R"({"type":"string","format":"uuid"})", R"("6F9619FF-8B86-D011-B42D-00C04FC964FF")", ""},
      {R"({"type":"string","format":"uuid"})", R"("6F9619FF")", "not a uuid"},
      {R"({"oneOf":[{"$ref":"#/Ok"},{"$ref":"#/Failed"}]})", R"({"success":true})", ""},
      {R"({"oneOf":[{"$ref":"#/Ok"},{"$ref":"#/Failed"}]})", R"({"success":false})", "matches none"},
      {R"({"oneOf":[{"type":"number"},{"type":"integer"}]})", "2", "matches 2 of oneOf"},
      {R"({})", R"({"anything":[1,{"x":null}]})", ""},
  };
  for (const Case& c : cases) {
    const std::string failure = check.Check(Json(c.schema), Json(c.value));
    // A conforming case needs its own comparison, because searching for an empty text succeeds in
    // any message and would hide a failure.
    if (std::string(c.failure).empty()) {
      EXPECT_EQ(failure, "") << c.schema << " " << c.value;
    } else {
      // Only a fragment is compared, so the rest of the message can be reworded without touching
      // the table. Fragments such as "$[1]: expected" also pin the path of the offending value.
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.schema << " " << c.value << " -> " << failure;
    }
  }
}

// Checks the loaded set from two sides: the names listed here must be found, and the commands that
// were loaded must carry the right published mark.
TEST(SchemaCheckTest, ThePublishedSchemasHoldEveryAllowListedCommand) {
  const TapirSchemas& schemas = TapirSchemas::Published();
  // Stops here when loading failed, since the lookups below would then only bury the real error
  // under one failure per name.
  ASSERT_TRUE(schemas.ok) << schemas.error;
  for (const char* name :
       {"CreateWalls", "CreateSlabs", "CreateRoofs", "CreateColumns", "CreateBeams", "CreateDoors", "CreateWindows",
        "CreateOpenings", "CreateObjects", "CreateZones", "CreateMeshes", "CreateStairs", "CreateLayers",
        "ModifyWalls", "ModifySlabs", "ModifyRoofs", "ModifyColumns", "ModifyBeams", "ModifyDoors", "ModifyWindows",
        "ModifyObjects", "ModifyMeshes", "ModifyMorphs", "ModifyLamps", "ModifyTexts", "ModifyLabels",
        "MoveElements", "RotateElements", "DeleteElements", "SetDetailsOfElements", "SetGDLParametersOfElements",
        "SetPropertyValuesOfElements", "SetClassificationsOfElements", "GetAddOnVersion", "GetAllElements",
        "GetElementsByType", "GetSelectedElements", "FilterElements", "Get3DBoundingBoxes", "GetDetailsOfElements",
        "GetGDLParametersOfElements", "GetPropertyValuesOfElements", "GetClassificationsOfElements",
        "GetConnectedElements", "GetElementsOfGroups", "GetSubelementsOfHierarchicalElements", "GetStories",
        "GetLayers", "GetAttributesByType", "GetZoneBoundaries", "ChangeSelectionOfElements", "SaveProject"}) {
    // Continues after a missing name, so one run lists all the gaps.
    EXPECT_NE(schemas.Find(name), nullptr) << name;
  }
  // DeleteElements answers one execution result for the whole list, as published.
  EXPECT_EQ(schemas.CheckOutput("DeleteElements", Json(R"({"success":true})")), "");
  EXPECT_EQ(schemas.CheckOutput("DeleteElements", Json(R"({"success":false,"error":{"code":1,"message":"m"}})")), "");
  // The per-item list that MoveElements answers with is refused for this command, which guards
  // against giving both the same output shape.
  EXPECT_NE(schemas.CheckOutput("DeleteElements", Json(R"({"executionResults":[{"success":true}]})")), "");
  // Only the two commands the published files lack have shapes of our own.
  for (const auto& [name, schema] : schemas.Commands()) {
    // The equality works in both directions: it fails when one of the two named commands is marked
    // published and when any other loaded command is not.
    EXPECT_EQ(schema.published, name != "ModifyTexts" && name != "ModifyLabels") << name;
  }
}

// Loading from a bad folder gives back an object with ok false and an error text, so a caller has
// to look at ok before using the schemas.
TEST(SchemaCheckTest, AFolderWithoutTheFilesIsReported) {
  const TapirSchemas schemas = TapirSchemas::Load("/nonexistent-folder");
  EXPECT_FALSE(schemas.ok);
  EXPECT_NE(schemas.error.find("cannot read"), std::string::npos);
}

}  // namespace
