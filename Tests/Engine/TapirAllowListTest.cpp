/*
 * Checks the embedded allow-list that sorts add-on command names into write, read and blocked
 * ones. The shipped text is parsed once behind TapirAllowList::Instance, and its content is
 * compared with expected lists in document order. To test the parser's rules, the shipped document
 * is loaded as JSON, changed in one place, written back to text and parsed again, so each refusal
 * can be traced to that change. A refused document has ok false and a message; an accepted one has
 * an empty message.
 */
#include "Engine/TapirAllowList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Foundation/ParseJson.h"

namespace Korvane::CadV2 {
namespace {

// EXPECT is used because ASSERT needs a function that returns void. On a parse error the test is
// marked as failed but goes on with whatever value the parser returned.
JsonValue ShippedDocument() {
  JsonParseResult parsed = ParseJson(TapirAllowListText(), 16, false);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.value;
}

// The changed document goes back to text so that it passes through the complete parser. Each call
// loads a fresh copy, so one mutation cannot affect the next or the shared instance.
TapirAllowList ParseMutated(const std::function<void(JsonValue&)>& mutate) {
  JsonValue doc = ShippedDocument();
  mutate(doc);
  return ParseTapirAllowList(doc.ToString());
}

// Builds a JSON array of strings, the shape that a blocked group has in the document.
JsonValue Names(std::initializer_list<const char*> names) {
  JsonValue array = JsonValue::MakeArray();
  for (const char* name : names) array.Push(JsonValue::MakeString(name));
  return array;
}

TEST(TapirAllowList, ShippedDocumentHasEveryEntryInOrder) {
  const TapirAllowList& list = TapirAllowList::Instance();
  // Stop at once if the document was refused, and show the parser's reason, because the checks
  // below would add nothing but noise.
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.error, "");
  EXPECT_EQ(list.tapirVersion, "1.8.0");
  EXPECT_TRUE(list.jsonApiNames.empty());
  EXPECT_EQ(list.elementIdKeys, (std::vector<std::string>{"elementId", "ownerWallId", "ownerElementId"}));
  EXPECT_EQ(list.hostIdKeys, (std::vector<std::string>{"ownerWallId", "ownerElementId"}));

  // The size is asserted first, since the fixed indexes below would otherwise read past the end of
  // a shorter list.
  ASSERT_EQ(list.write.size(), 33u);
  EXPECT_EQ(list.write.front(), (std::pair<std::string, std::string>{"CreateWalls", "create"}));
  // The twelve entries 0 to 11 have the effect create, so index 12 is the first with another
  // effect, and a shifted entry shows up here.
  EXPECT_EQ(list.write[12], (std::pair<std::string, std::string>{"CreateLayers", "attributes"}));
  EXPECT_EQ(list.write[28], (std::pair<std::string, std::string>{"DeleteElements", "delete"}));
  EXPECT_EQ(list.write.back(), (std::pair<std::string, std::string>{"SetClassificationsOfElements", "items"}));

  ASSERT_EQ(list.read.size(), 18u);
  // The flag of a read entry says whether it counts as a query read. 17 of the 18 entries do; the
  // last one, ChangeSelectionOfElements, does not.
  int queryReads = 0;
  for (const auto& entry : list.read) queryReads += entry.second ? 1 : 0;
  EXPECT_EQ(queryReads, 17);
  EXPECT_EQ(list.read.front().first, "GetAddOnVersion");
  EXPECT_EQ(list.read.back(), (std::pair<std::string, bool>{"ChangeSelectionOfElements", false}));

  ASSERT_EQ(list.blocked.size(), 102u);
  // A group name is noted whenever it differs from the one before. If the entries of a group were
  // split, with another group in between, its name would appear twice and the comparison would
  // fail.
  std::vector<std::string> groups;
  for (const auto& [name, group] : list.blocked) {
    if (groups.empty() || groups.back() != group) groups.push_back(group);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"files_and_process", "libraries", "hotlinks", "favorites",
                                              "bcf_and_issues", "teamwork", "navigator_and_publishing",
                                              "project_wide_changes", "design_options", "ui_and_network", "images",
                                              "json_addon_command"}));
  EXPECT_EQ(list.blocked.front().first, "OpenProject");
  EXPECT_EQ(list.blocked.back(), (std::pair<std::string, std::string>{"API.ExecuteAddOnCommand", "json_addon_command"}));
  // The same address on a second call shows that callers share one parsed list, so references to
  // it stay usable.
  EXPECT_EQ(&TapirAllowList::Instance(), &list);
}

// The whole document, entry by entry: a name dropped, moved or regrouped is caught here.
TEST(TapirAllowList, ShippedEntriesInDocumentOrder) {
  const TapirAllowList& list = TapirAllowList::Instance();
  ASSERT_TRUE(list.ok) << list.error;
  // Pairs of name and effect in document order. When the shipped document gains, loses or moves a
  // write entry, this table has to change with it, and so do the size and the indexes in the test
  // above.
  const std::vector<std::pair<std::string, std::string>> write = {
      {"CreateWalls", "create"}, {"CreateSlabs", "create"}, {"CreateRoofs", "create"}, {"CreateColumns", "create"},
      {"CreateBeams", "create"}, {"CreateDoors", "create"}, {"CreateWindows", "create"},
      {"CreateOpenings", "create"}, {"CreateObjects", "create"}, {"CreateZones", "create"},
      {"CreateMeshes", "create"}, {"CreateStairs", "create"}, {"CreateLayers", "attributes"},
      {"ModifyWalls", "change"}, {"ModifySlabs", "change"}, {"ModifyRoofs", "change"}, {"ModifyColumns", "change"},
      {"ModifyBeams", "change"}, {"ModifyDoors", "change"}, {"ModifyWindows", "change"}, {"ModifyObjects", "change"},
      {"ModifyMeshes", "change"}, {"ModifyMorphs", "change"}, {"ModifyLamps", "change"}, {"ModifyTexts", "change"},
      {"ModifyLabels", "change"}, {"MoveElements", "change"}, {"RotateElements", "change"},
      {"DeleteElements", "delete"}, {"SetDetailsOfElements", "change"}, {"SetGDLParametersOfElements", "change"},
      {"SetPropertyValuesOfElements", "items"}, {"SetClassificationsOfElements", "items"}};
  EXPECT_EQ(list.write, write);

  std::vector<std::pair<std::string, bool>> read;
  // These 17 names share the query flag true, so the loop adds it and the one exception follows
  // separately.
  for (const char* name : {
           "GetAddOnVersion", "GetAllElements", "GetElementsByType", "GetSelectedElements", "FilterElements",
           "Get3DBoundingBoxes", "GetDetailsOfElements", "GetGDLParametersOfElements", "GetPropertyValuesOfElements",
           "GetClassificationsOfElements", "GetConnectedElements", "GetElementsOfGroups",
           "GetSubelementsOfHierarchicalElements", "GetStories", "GetLayers", "GetAttributesByType",
           "GetZoneBoundaries"}) {
    read.emplace_back(name, true);
  }
  // This entry is a read without being a query read, and it has to come last to match the
  // document.
  read.emplace_back("ChangeSelectionOfElements", false);
  EXPECT_EQ(list.read, read);

  // A vector of pairs keeps the groups in the order written here; a map would sort them by name
  // and break the comparison with the document order.
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"files_and_process",
       {"OpenProject", "CloseProject", "SaveProject", "SaveAsModuleFile", "SaveProjectAsArchive", "QuitArchicad",
        "PrintView", "IFCFileOperation", "GenerateDocumentation"}},
      {"libraries",
       {"GetLibraries", "ReloadLibraries", "AddFilesToEmbeddedLibrary", "DeleteEmbeddedLibraryItems", "SetLibraries",
        "AddLibraries", "GetAvailableLibraryParts"}},
      {"hotlinks",
       {"GetHotlinks", "CreateHotlinkNodes", "CreateHotlinkInstances", "ChangeHotlinkInstances"}},
      {"favorites",
       {"GetFavoritesByType", "GetFavoritePreviewImage", "ApplyFavoritesToElementDefaults",
        "CreateFavoritesFromElements", "ImportFavorites", "ExportFavorites", "ApplyFavoritesToElements",
        "UpdateFavoritesFromElements", "RenameFavorites", "DeleteFavorites"}},
      {"bcf_and_issues",
       {"CreateIssue", "DeleteIssue", "GetIssues", "AddCommentToIssue", "GetCommentsFromIssue",
        "AttachElementsToIssue", "DetachElementsFromIssue", "GetElementsAttachedToIssue", "ExportIssuesToBCF",
        "ImportIssuesFromBCF"}},
      {"teamwork",
       {"TeamworkSend", "TeamworkReceive", "ReserveElements", "ReleaseElements"}},
      {"navigator_and_publishing",
       {"PublishPublisherSet", "UpdateDrawings", "GetDatabaseIdFromNavigatorItemId", "CreateDetails",
        "CreateWorksheets", "CreateLayout", "CreateLayoutSubset", "CreateDrawings", "ChangeDrawingLink",
        "GetLayoutSettings", "SetLayoutSettings", "GetLayoutCustomScheme", "GetModelViewOptions", "GetViewSettings",
        "SetViewSettings", "GetView2DTransformations", "SetViewRotation", "CloneProjectMapItemToViewMap",
        "CreateViewsInViewMap", "CreateViewMapFolder", "Set3DCutPlanes", "FitInWindow", "CreateSections",
        "CreateInteriorElevations", "MoveNavigatorItem", "RenameNavigatorItem", "DeleteNavigatorItems",
        "GetNavigatorItemTree"}},
      {"project_wide_changes",
       {"SetStories", "SetGeoLocation", "SetProjectInfoField", "CreateProjectInfoFields", "DeleteProjectInfoFields",
        "DeleteAttributes", "DeleteClassificationSystems", "DeleteClassificationItems"}},
      {"design_options",
       {"GetDesignOptions", "GetDesignOptionSets", "GetDesignOptionCombinations", "GetElementsOfDesignOptions",
        "GetDesignOptionForElements", "CreateDesignOptionSets", "CreateDesignOptions",
        "CreateDesignOptionCombinations", "SetActiveDesignOptionsInCombinations", "MoveElementsToDesignOptions",
        "MoveDesignOptionsToAnotherSet"}},
      {"ui_and_network",
       {"ShowAlert", "GetPointFromUser", "ShowScriptUI", "GetScriptUIResult", "SetElementNotificationClient",
        "RemoveElementNotificationClient", "AddElementNotificationClient"}},
      {"images",
       {"GetElementPreviewImage", "GetRoomImage", "GetProfileAttributePreview"}},
      {"json_addon_command",
       {"API.ExecuteAddOnCommand"}},
  };
  // The parsed list is flat, with the group repeated beside each name. The table is flattened the
  // same way: SaveProject under files_and_process becomes the pair SaveProject, files_and_process.
  std::vector<std::pair<std::string, std::string>> blocked;
  for (const auto& [group, names] : groups) {
    for (const std::string& name : names) blocked.emplace_back(name, group);
  }
  EXPECT_EQ(list.blocked, blocked);
}

TEST(TapirAllowList, LookupsAreExactAndCaseSensitive) {
  const TapirAllowList& list = TapirAllowList::Instance();
  EXPECT_TRUE(list.IsWrite("CreateWalls"));
  EXPECT_EQ(list.WriteEffect("MoveElements"), "change");
  // A name that is no write command gives an empty effect, not an error. GetLayers is listed as a
  // read.
  EXPECT_EQ(list.WriteEffect("GetLayers"), "");
  EXPECT_TRUE(list.IsRead("ChangeSelectionOfElements"));
  // IsRead accepts this name while IsQueryRead refuses it, so callers must pick the question they
  // mean.
  EXPECT_FALSE(list.IsQueryRead("ChangeSelectionOfElements"));
  EXPECT_TRUE(list.IsQueryRead("GetAllElements"));
  EXPECT_EQ(list.BlockedGroup("SaveProject"), "files_and_process");
  EXPECT_EQ(list.BlockedGroup("GetElementPreviewImage"), "images");

  // The four names differ from listed ones by case, by a missing last letter, by a trailing blank
  // and by one capital in the middle. None may match, which rules out trimming, prefix search and
  // folding of case.
  for (const char* name : {"createwalls", "CreateWall", "CreateWalls ", "savEProject"}) {
    EXPECT_FALSE(list.IsWrite(name)) << name;
    EXPECT_FALSE(list.IsRead(name)) << name;
    EXPECT_EQ(list.BlockedGroup(name), "") << name;
  }
}

TEST(TapirAllowList, TextThatIsNoObjectIsRefusedWithTheParserMessage) {
  // The text is 17 characters long and stops where a value should begin, so the parser reports
  // offset 17, the end of the input.
  TapirAllowList notJson = ParseTapirAllowList("{\"tapirVersion\": ");
  EXPECT_FALSE(notJson.ok);
  EXPECT_EQ(notJson.error, "the allow-list is not a JSON object: unexpected end at offset 17");

  // An array is valid JSON, so the parser has no complaint to pass on and the message ends right
  // after the colon.
  TapirAllowList array = ParseTapirAllowList("[]");
  EXPECT_FALSE(array.ok);
  EXPECT_EQ(array.error, "the allow-list is not a JSON object: ");

  // The object is level 1 and the 16 brackets are levels 2 to 17. The opening part takes 5
  // characters, so the last bracket, the first beyond depth 16, sits at offset 5 + 15 = 20.
  std::string deep = "{\"x\":" + std::string(16, '[') + std::string(16, ']') + "}";
  TapirAllowList tooDeep = ParseTapirAllowList(deep);
  EXPECT_EQ(tooDeep.error, "the allow-list is not a JSON object: nesting too deep at offset 20");
}

// Holds one change to the shipped document and the message that it must lead to.
struct MutationCase {
  const char* what;
  std::function<void(JsonValue&)> mutate;
  const char* error;  // empty: the document still passes
};

TEST(TapirAllowList, EveryRuleRefusesWithItsMessage) {
  // One name of 81 letters, all of them allowed characters, so that its length is the reason for
  // the refusal.
  const std::string name81(81, 'A');
  // Each row breaks one rule and leaves the rest of the document intact, so the expected message
  // belongs to that rule. For a name in two blocked groups the message gives the group met first,
  // then the second; a repeat inside one group names that group twice. A name shared by write and
  // another list is reported as listed twice, while read and blocked together have a message of
  // their own.
  const std::vector<MutationCase> cases = {
      {"version as a number", [](JsonValue& d) { d.Set("tapirVersion", JsonValue::MakeInt(18)); }, "tapirVersion missing"},
      {"version missing", [](JsonValue& d) { d.Erase("tapirVersion"); }, "tapirVersion missing"},
      {"jsonApiNames holds a number",
       [](JsonValue& d) {
         // The value is an array as required, but its item is a number, so the check has to look
         // at the items and not just at the container.
         JsonValue a = JsonValue::MakeArray();
         a.Push(JsonValue::MakeInt(1));
         d.Set("jsonApiNames", std::move(a));
       },
       "jsonApiNames, elementIdKeys or hostIdKeys malformed"},
      {"hostIdKeys missing", [](JsonValue& d) { d.Erase("hostIdKeys"); },
       "jsonApiNames, elementIdKeys or hostIdKeys malformed"},
      {"write is an object", [](JsonValue& d) { d.Set("write", JsonValue::MakeObject()); },
       "write, read or blocked malformed"},
      {"blocked is an array", [](JsonValue& d) { d.Set("blocked", JsonValue::MakeArray()); },
       "write, read or blocked malformed"},
      {"effect move", [](JsonValue& d) { d.FindMutable("write")->MutableItem(3).Set("effect", JsonValue::MakeString("move")); },
       "a write entry is malformed"},
      {"name with a blank",
       [](JsonValue& d) { d.FindMutable("write")->MutableItem(0).Set("name", JsonValue::MakeString("Create Walls")); },
       "a write entry is malformed"},
      {"name of 81 letters",
       [name81](JsonValue& d) { d.FindMutable("write")->MutableItem(0).Set("name", JsonValue::MakeString(name81)); },
       "a write entry is malformed"},
      {"write entry not an object", [](JsonValue& d) { d.FindMutable("write")->MutableItem(0) = JsonValue::MakeString("CreateWalls"); },
       "a write entry is malformed"},
      {"query yes", [](JsonValue& d) { d.FindMutable("read")->MutableItem(1).Set("query", JsonValue::MakeString("yes")); },
       "a read entry is malformed"},
      {"blocked group as a string",
       [](JsonValue& d) { d.FindMutable("blocked")->Set("teamwork", JsonValue::MakeString("TeamworkSend")); },
       "blocked group teamwork malformed"},
      {"a group without a name", [](JsonValue& d) { d.FindMutable("blocked")->Set("", Names({"RunAnything"})); },
       "a blocked group has no name"},
      {"an empty blocked name", [](JsonValue& d) { d.FindMutable("blocked")->FindMutable("teamwork")->Push(JsonValue::MakeString("")); },
       "blocked group teamwork holds an empty name"},
      {"name in two groups",
       [](JsonValue& d) { d.FindMutable("blocked")->FindMutable("teamwork")->Push(JsonValue::MakeString("SaveProject")); },
       "SaveProject is in two blocked groups (files_and_process, teamwork)"},
      {"name twice in one group",
       [](JsonValue& d) { d.FindMutable("blocked")->FindMutable("files_and_process")->Push(JsonValue::MakeString("SaveProject")); },
       "SaveProject is in two blocked groups (files_and_process, files_and_process)"},
      {"write also read",
       [](JsonValue& d) {
         // MoveElements is already a write entry. The added read entry is well formed, so the
         // clash between the two lists is what gets reported.
         JsonValue entry = JsonValue::MakeObject();
         entry.Set("name", JsonValue::MakeString("MoveElements")).Set("query", JsonValue::MakeBool(true));
         d.FindMutable("read")->Push(std::move(entry));
       },
       "MoveElements is listed twice"},
      {"write also blocked",
       [](JsonValue& d) { d.FindMutable("blocked")->FindMutable("images")->Push(JsonValue::MakeString("DeleteElements")); },
       "DeleteElements is listed twice"},
      {"read also blocked", [](JsonValue& d) { d.FindMutable("blocked")->Set("mine", Names({"GetLayers"})); },
       "GetLayers is both read and blocked"},
      {"maintainers' keys removed",
       [](JsonValue& d) {
         // The parser does not need these four keys, so the document passes without them. The two
         // rows after this one pass as well: a write entry may be repeated, and a blocked name may
         // contain blanks and punctuation that a write name may not.
         for (const char* key : {"schema", "source", "api", "fixtures"}) d.Erase(key);
       },
       ""},
      {"a write repeated", [](JsonValue& d) { d.FindMutable("write")->Push(JsonValue(d.MemberOrNull("write").Items()[0])); }, ""},
      {"blocked names are not held to the name rule",
       [](JsonValue& d) { d.FindMutable("blocked")->Set("odd", Names({"not a name!"})); }, ""},
  };
  for (const MutationCase& c : cases) {
    TapirAllowList list = ParseMutated(c.mutate);
    // The flag and the message must agree: ok holds exactly when the expected message is empty.
    EXPECT_EQ(list.ok, std::string(c.error).empty()) << c.what;
    EXPECT_EQ(list.error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace Korvane::CadV2
