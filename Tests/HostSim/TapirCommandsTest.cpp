// Every command of the add-on's Tapir allow-list, sent as the add-on sends it: a request
// that fits its published input schema runs on the sample house with its effect, and the
// answer fits the published output schema. Then, per command, a request for each branch of
// its input's oneOf runs too, and every request that breaks the schema is refused.

#include "SchemaBreaches.h"
#include "TapirTestSupport.h"

#include <functional>
#include <map>
#include <ostream>
#include <set>

using namespace HostSim;
using namespace HostSimTest;
using Korvane::JsonValue;

namespace {

// An Effect takes the fixture, the fixture takes a CommandCase as its parameter, and a CommandCase
// holds an Effect. This forward declaration breaks that circle, which works because Effect needs
// the fixture only by reference. Each row's effect is called by the run test after the reply has
// succeeded and been checked against the output schema, with a copy of the model taken before the
// command was sent.
class TapirCommandsTest;
using Effect = std::function<void(TapirCommandsTest&, const JsonValue& response, const SimModel& before)>;

// One row of the table, from which two tests are made. The name serves as the schema key, as the
// command sent and, for a writing command, as the text expected in the undo history. The writes
// flag decides whether one undo step and a higher project stamp are expected, or an empty history.
struct CommandCase {
  const char* name;
  bool writes;
  // A name in braces stands for a whole JSON value, so it is written without quotes around it. It
  // is resolved when the test runs, because the table is built without any sample model at hand.
  std::string parameters;  // {WALL}, {DOOR}, ...: the sample's elements and definitions
  Effect effect;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class TapirCommandsTest : public SampleHouseTest, public ::testing::WithParamInterface<CommandCase> {
 public:
  // The sample must hold an element of this type, since front() on an empty list is undefined. The
  // id is returned by value, so it does not depend on the list OfType gave.
  API_Guid First(API_ElemTypeID type) { return OfType(type).front(); }
  // A missing element is recorded as a failure, but the caller still gets an element to read, so a
  // chain such as Element(guid).stamp does not dereference null. ASSERT_NE cannot be used here,
  // because it needs a function that returns void.
  const SimElement& Element(const API_Guid& guid) {
    const SimElement* e = Model().Find(guid);
    EXPECT_NE(e, nullptr);
    // Static, so that the reference returned for a missing element outlives the call.
    static const SimElement kNone;
    return e ? *e : kNone;
  }
  // Only for elements that were in the model before the command ran: the result of Find is
  // dereferenced without a check. New elements are compared with before.lastStamp instead, as
  // Created does.
  std::uint64_t StampBefore(const SimModel& before, const API_Guid& guid) { return before.Find(guid)->stamp; }

  // The case's parameters with the sample's ids put in; "ALL" names every element.
  JsonValue Request(const std::string& parameters) {
    std::string text = parameters;
    if (text == "ALL") {
      std::string items;
      // The comma goes in front of every item but the first, so the list has no trailing comma,
      // which JSON forbids.
      for (const SimElement& e : Model().elements) items += (items.empty() ? "" : ",") + Item(e.guid);
      text = R"({"elements":[)" + items + "]}";
    }
    // Names are replaced before parsing, because a bare {WALL} is not valid JSON. The text built
    // for "ALL" holds ids already and none of the names, so it passes through Expand unchanged.
    Korvane::JsonParseResult parsed = Korvane::ParseJson(Expand(text), 64, false);
    // On failure this prints the text with its names still in it, which is easier to find in the
    // table than the expanded ids.
    EXPECT_TRUE(parsed.ok) << text;
    return std::move(parsed.value);
  }

  // The list of names is built in full on each call, whichever of them the text uses. The sample
  // therefore needs at least one element of every type listed, two walls, a group, an attribute, a
  // property definition and a classification system with two items, even for a request of "{}".
  std::string Expand(std::string text) {
    const SimModel& m = Model();
    const std::vector<std::pair<std::string, std::string>> names = {
        {"{WALL}", Id(First(HostElemType::Wall))},       {"{WALL2}", Id(OfType(HostElemType::Wall)[1])},
        {"{DOOR}", Id(First(HostElemType::Door))},       {"{WINDOW}", Id(First(HostElemType::Window))},
        {"{SLAB}", Id(First(HostElemType::Slab))},       {"{ROOF}", Id(First(HostElemType::Roof))},
        {"{COLUMN}", Id(First(HostElemType::Column))},   {"{BEAM}", Id(First(HostElemType::Beam))},
        {"{OBJECT}", Id(First(HostElemType::Object))},   {"{MESH}", Id(First(HostElemType::Mesh))},
        {"{MORPH}", Id(First(HostElemType::Morph))},     {"{LAMP}", Id(First(HostElemType::Lamp))},
        {"{TEXT}", Id(First(HostElemType::Text))},       {"{LABEL}", Id(First(HostElemType::Label))},
        {"{ZONE}", Id(First(HostElemType::Zone))},       {"{GROUP}", Id(m.groups.front().guid)},
        {"{LAYER}", Id(m.attributes.front().guid)},      {"{PROP}", Id(m.propertyDefinitions.front().guid)},
        {"{CSYS}", Id(m.classificationSystems.front().guid)},
        {"{CITEM}", Id(m.classificationSystems.front().items[1].guid)},
    };
    for (const auto& [key, value] : names) {
      // The search goes on behind the inserted value, so inserted text is never searched again for
      // the same key and the loop ends. The closing brace is part of the key, which keeps {WALL}
      // from matching inside {WALL2}: they differ at the sixth character.
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
      }
    }
    return text;
  }
};

// The answer lists n created elements, each new to the project and of the type.
Effect Created(std::size_t n, API_ElemTypeID type) {
  // The count and type are captured by value, because the returned function runs long after this
  // call has ended. An ASSERT in here leaves only this function, not the test that called it.
  return [=](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
    const std::span<const JsonValue> items = response.MemberOrNull("elements").Items();
    ASSERT_EQ(items.size(), n);
    for (const JsonValue& item : items) {
      const auto guid = GuidOf(item.Find("elementId"));
      ASSERT_TRUE(guid);
      EXPECT_EQ(before.Find(*guid), nullptr);
      EXPECT_EQ(t.Element(*guid).type, type);
      // A new element has no earlier stamp of its own, so its stamp must be higher than the last
      // one handed out before the command.
      EXPECT_GT(t.Element(*guid).stamp, before.lastStamp);
    }
    // Together with the checks above, this catches a command that creates more elements than it
    // lists in its answer.
    EXPECT_EQ(t.Model().elements.size(), before.elements.size() + n);
  };
}

// The first element of the type got a fresh stamp and the check holds for it.
Effect Changed(API_ElemTypeID type, std::function<void(const SimElement&)> check = {}) {
  // The target is looked up by type, not taken from the request, so the row must address the first
  // element of that type, as {WALL} does and {WALL2} does not. The answer must hold exactly one
  // successful result, so a row using this can name only one element.
  return [=](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
    const API_Guid guid = t.First(type);
    EXPECT_EQ(response.MemberOrNull("executionResults").ToString(), R"([{"success":true}])");
    EXPECT_GT(t.Element(guid).stamp, t.StampBefore(before, guid));
    if (check) check(t.Element(guid));
  };
}

// Nothing changed: same elements with the same stamps.
Effect Reads(std::function<void(TapirCommandsTest&, const JsonValue&)> check) {
  // For commands that leave the model equal to the copy taken before. The answer is then checked
  // against the live model, which amounts to the same state.
  return [=](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
    EXPECT_TRUE(t.Model() == before);
    check(t, response);
  };
}

// The fallback of -1 matches none of the values the cases expect, so a missing key fails the
// check.
double DetailNumber(const SimElement& e, const char* key) { return NumberOr(e.details, key, -1.0); }

const std::vector<CommandCase>& Cases() {
  // Built once, on first use. Expected values often combine the request with the sample's own
  // numbers, so a change to the sample house can break them. Moving the morph by x 0.5 must give
  // 8.5, so it starts at 8; the column moved by 1 ends at 4, so it starts at 3. Rotating from
  // (1,0) to (0,1) about the origin is a quarter turn that takes (x,y) to (-y,x), so an object
  // ending at x -4 had y 4.
  static const std::vector<CommandCase> cases = {
      // Creates.
      {"CreateWalls", true,
       R"({"wallsData":[{"begCoordinate":{"x":20,"y":0},"endCoordinate":{"x":25,"y":0},"height":3,"thickness":0.2}]})",
       Created(1, HostElemType::Wall)},
      {"CreateSlabs", true,
       R"({"slabsData":[{"level":0,"polygonCoordinates":[{"x":20,"y":0},{"x":25,"y":0},{"x":25,"y":5}]}]})",
       Created(1, HostElemType::Slab)},
      {"CreateRoofs", true,
       R"({"roofsData":[{"level":3,"polygonCoordinates":[{"x":20,"y":0},{"x":25,"y":0},{"x":25,"y":5}]}]})",
       Created(1, HostElemType::Roof)},
      {"CreateColumns", true, R"({"columnsData":[{"coordinates":{"x":20,"y":5,"z":0}},{"coordinates":{"x":21,"y":5,"z":0}}]})",
       Created(2, HostElemType::Column)},
      {"CreateBeams", true,
       R"({"beamsData":[{"begCoordinate":{"x":20,"y":5},"endCoordinate":{"x":21,"y":5},"zCoordinate":3}]})",
       Created(1, HostElemType::Beam)},
      {"CreateDoors", true, R"({"doorsData":[{"ownerWallId":{WALL},"centerOffset":8}]})",
       [](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
         // Created returns a function, which is called at once to make the common checks before
         // the one that concerns doors alone.
         Created(1, HostElemType::Door)(t, response, before);
         const auto guid = GuidOf(response.MemberOrNull("elements").Items()[0].Find("elementId"));
         // The new door must be tied to the wall that ownerWallId named, not merely exist.
         EXPECT_EQ(t.Element(*guid).owner, t.First(HostElemType::Wall));
       }},
      {"CreateWindows", true, R"({"windowsData":[{"ownerWallId":{WALL2},"centerOffset":1}]})",
       Created(1, HostElemType::Window)},
      {"CreateOpenings", true,
       R"({"openingsData":[{"ownerElementId":{SLAB},"basePoint":{"x":2,"y":2,"z":0},"width":1,"height":1}]})",
       Created(1, HostElemType::Opening)},
      {"CreateObjects", true, R"({"objectsData":[{"libraryPartName":"Chair","coordinates":{"x":2,"y":2,"z":0}}]})",
       Created(1, HostElemType::Object)},
      {"CreateZones", true,
       R"({"zonesData":[{"name":"Kitchen","numberStr":"002","geometry":{"referencePosition":{"x":5,"y":5}}}]})",
       Created(1, HostElemType::Zone)},
      {"CreateMeshes", true,
       R"({"meshesData":[{"polygonCoordinates":[{"x":0,"y":0,"z":0},{"x":1,"y":0,"z":0},{"x":1,"y":1,"z":0.5}]}]})",
       Created(1, HostElemType::Mesh)},
      {"CreateStairs", true, R"({"stairsData":[{"baseLinePoints":[{"x":1,"y":1},{"x":1,"y":4}],"zCoordinate":0}]})",
       Created(1, HostElemType::Stair)},
      {"CreateLayers", true, R"({"layerDataArray":[{"name":"Furniture","isHidden":true}]})",
       [](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
         // A layer is an attribute: it is answered under attributeIds and looked up with
         // AttributeByGuid, so Created, which reads the element list, cannot check it.
         const auto guid = GuidOf(response.MemberOrNull("attributeIds").ItemOrNull(0).Find("attributeId"));
         ASSERT_TRUE(guid);
         const SimAttribute* layer = t.Model().AttributeByGuid(*guid);
         ASSERT_NE(layer, nullptr);
         EXPECT_EQ(layer->name, "Furniture");
         EXPECT_TRUE(layer->hidden);
         EXPECT_EQ(t.Model().lastStamp, before.lastStamp);  // attributes are not elements
       }},
      // Modifies: the target gets a new stamp and the change.
      {"ModifyWalls", true, R"({"wallsWithDetails":[{"elementId":{WALL},"height":3.5,"thickness":0.25}]})",
       Changed(HostElemType::Wall,
               [](const SimElement& e) {
                 EXPECT_EQ(DetailNumber(e, "height"), 3.5);
                 // The request says "thickness", but the value is looked for under "endThickness",
                 // since the wall's details keep a thickness for its end.
                 EXPECT_EQ(DetailNumber(e, "endThickness"), 0.25);
               })},
      {"ModifySlabs", true, R"({"slabsWithDetails":[{"elementId":{SLAB},"thickness":0.4}]})",
       Changed(HostElemType::Slab, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "thickness"), 0.4); })},
      {"ModifyRoofs", true, R"({"roofsWithDetails":[{"elementId":{ROOF},"thickness":0.35}]})",
       Changed(HostElemType::Roof, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "thickness"), 0.35); })},
      {"ModifyColumns", true, R"({"columnsWithDetails":[{"elementId":{COLUMN},"height":2.8}]})",
       Changed(HostElemType::Column, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "height"), 2.8); })},
      {"ModifyBeams", true, R"({"beamsWithDetails":[{"elementId":{BEAM},"offset":0.1}]})",
       Changed(HostElemType::Beam, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "offset"), 0.1); })},
      {"ModifyDoors", true, R"({"doorsWithDetails":[{"elementId":{DOOR},"width":1.0}]})",
       Changed(HostElemType::Door, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "width"), 1.0); })},
      {"ModifyWindows", true, R"({"windowsWithDetails":[{"elementId":{WINDOW},"sillHeight":1.0}]})",
       Changed(HostElemType::Window, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "sillHeight"), 1.0); })},
      {"ModifyObjects", true, R"({"objectsWithDetails":[{"elementId":{OBJECT},"angle":0.5}]})",
       Changed(HostElemType::Object, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "angle"), 0.5); })},
      {"ModifyMeshes", true, R"({"meshesData":[{"elementId":{MESH},"meshData":{"level":0.1}}]})",
       Changed(HostElemType::Mesh, [](const SimElement& e) { EXPECT_EQ(DetailNumber(e, "level"), 0.1); })},
      {"ModifyMorphs", true, R"({"morphsWithDetails":[{"elementId":{MORPH},"translation":{"x":0.5,"y":0,"z":0}}]})",
       Changed(HostElemType::Morph,
               [](const SimElement& e) { EXPECT_EQ(NumberOr(e.details.MemberOrNull("origin"), "x", 0), 8.5); })},
      {"ModifyLamps", true, R"({"lampsWithDetails":[{"elementId":{LAMP},"lightIsOn":false}]})",
       Changed(HostElemType::Lamp, [](const SimElement& e) { EXPECT_FALSE(BoolOr(e.details, "lightIsOn", true)); })},
      {"ModifyTexts", true, R"({"textsWithDetails":[{"elementId":{TEXT},"content":"Renamed"}]})",
       Changed(HostElemType::Text, [](const SimElement& e) { EXPECT_EQ(TextOr(e.details, "content", ""), "Renamed"); })},
      {"ModifyLabels", true, R"({"labelsWithDetails":[{"elementId":{LABEL},"hasLeaderLine":false}]})",
       Changed(HostElemType::Label,
               [](const SimElement& e) { EXPECT_FALSE(BoolOr(e.details, "hasLeaderLine", true)); })},
      {"MoveElements", true,
       R"({"elementsWithMoveVectors":[{"elementId":{COLUMN},"moveVector":{"x":1,"y":0.5,"z":0}}]})",
       Changed(HostElemType::Column,
               [](const SimElement& e) { EXPECT_EQ(NumberOr(e.details.MemberOrNull("origin"), "x", 0), 4.0); })},
      {"RotateElements", true,
       R"({"elementsWithRotations":[{"elementId":{OBJECT},"rotation":{"beginPoint":{"x":1,"y":0},)"
       R"("endPoint":{"x":0,"y":1},"origin":{"x":0,"y":0}}}]})",
       Changed(HostElemType::Object,
               [](const SimElement& e) { EXPECT_NEAR(NumberOr(e.details.MemberOrNull("origin"), "x", 0), -4.0, 1e-9); })},
      {"DeleteElements", true, R"({"elements":[{"elementId":{COLUMN}},{"elementId":{DOOR}}]})",
       [](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
         EXPECT_EQ(response.ToString(), R"({"success":true})");
         // The door has to be found in the earlier model, because after the command the first door
         // is a different one. This relies on the sample's first element being the wall that hosts
         // {DOOR} as its first hosted element.
         const API_Guid door = before.HostedBy(before.elements.front().guid).front();
         EXPECT_EQ(t.Model().Find(door), nullptr);
         EXPECT_TRUE(t.Model().HostedBy(door).empty());  // its label went with it
         // The request names two elements, the column and the door, and the label hosted by the
         // door makes three.
         EXPECT_EQ(t.Model().elements.size(), before.elements.size() - 3);
       }},
      {"SetDetailsOfElements", true,
       R"({"elementsWithDetails":[{"elementId":{WALL},"details":{"layerIndex":2,)"
       R"("typeSpecificDetails":{"height":2.9,"begThickness":0.3}}}]})",
       [](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
         // The layer is a field of the element itself, while the height sits in its details, so
         // one request is checked in both places.
         Changed(HostElemType::Wall, [](const SimElement& e) {
           EXPECT_EQ(e.layer, 2);
           EXPECT_EQ(DetailNumber(e, "height"), 2.9);
         })(t, response, before);
       }},
      {"SetGDLParametersOfElements", true,
       R"({"elementsWithGDLParameters":[{"elementId":{WINDOW},"gdlParameters":[{"name":"A","value":1.5}]}]})",
       Changed(HostElemType::Window,
               [](const SimElement& e) { EXPECT_EQ(e.gdlParameters.ItemOrNull(0).MemberOrNull("value").AsNumber(), 1.5); })},
      // Item writes: the values change, no element stamp does.
      {"SetPropertyValuesOfElements", true,
       R"({"elementPropertyValues":[{"elementId":{WALL},"propertyId":{PROP},"propertyValue":{"value":"REI 90"}}]})",
       [](TapirCommandsTest& t, const JsonValue&, const SimModel& before) {
         // Changed would fail here, since it demands a fresh stamp. The row still counts as
         // writing, so the run test expects an undo step and a higher project stamp although no
         // element stamp moves.
         const SimElement& wall = t.Element(t.First(HostElemType::Wall));
         EXPECT_EQ(wall.stamp, t.StampBefore(before, wall.guid));
         EXPECT_EQ(t.Model().lastStamp, before.lastStamp);
         // Property values are keyed by the text of the definition's id. The sample wall starts
         // with "REI 60", which the GetPropertyValuesOfElements case reads, so "REI 90" can only
         // come from this write.
         EXPECT_EQ(wall.properties.at(GuidText(t.Model().propertyDefinitions.front().guid)), "REI 90");
       }},
      {"SetClassificationsOfElements", true,
       R"({"elementClassifications":[{"elementId":{DOOR},"classificationId":{"classificationSystemId":{CSYS},)"
       R"("classificationItemId":{CITEM}}}]})",
       [](TapirCommandsTest& t, const JsonValue&, const SimModel& before) {
         const SimElement& door = t.Element(t.First(HostElemType::Door));
         EXPECT_EQ(door.stamp, t.StampBefore(before, door.guid));
         EXPECT_EQ(t.Model().lastStamp, before.lastStamp);
         EXPECT_EQ(door.classifications.size(), 1u);
       }},
      // Reads.
      {"GetAddOnVersion", false, "{}",
       Reads([](TapirCommandsTest&, const JsonValue& r) { EXPECT_EQ(r.MemberOrNull("version").Text(), "1.8.0"); })},
      {"GetAllElements", false, "{}",
       Reads([](TapirCommandsTest& t, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("elements").Items().size(), t.Model().elements.size());
       })},
      {"GetElementsByType", false, R"({"elementType":"Door","filters":["IsEditable"]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) { EXPECT_EQ(r.MemberOrNull("elements").Items().size(), 2u); })},
      {"GetSelectedElements", false, "{}",
       Reads([](TapirCommandsTest&, const JsonValue& r) { EXPECT_EQ(r.MemberOrNull("elements").Items().size(), 0u); })},
      {"FilterElements", false, R"({"elements":[{"elementId":{WALL}},{"elementId":{TEXT}}],"filters":["IsVisibleIn3D"]})",
       Reads([](TapirCommandsTest& t, const JsonValue& r) {
         // The wall passes the filter and the text does not. Comparing the whole list as text also
         // shows that nothing else came back.
         EXPECT_EQ(r.MemberOrNull("elements").ToString(), "[" + Item(t.First(HostElemType::Wall)) + "]");
       })},
      {"Get3DBoundingBoxes", false, R"({"elements":[{"elementId":{WALL}},{"elementId":{"guid":"00000000-0000-4000-8000-000000000001"}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         // The second id belongs to no element of the sample. The answer must still hold one entry
         // per requested element in the order asked, with an error in place of the box, so one bad
         // id does not fail the whole command.
         const std::span<const JsonValue> boxes = r.MemberOrNull("boundingBoxes3D").Items();
         ASSERT_EQ(boxes.size(), 2u);
         EXPECT_EQ(NumberOr(boxes[0].MemberOrNull("boundingBox3D"), "zMax", 0), 3.0);
         EXPECT_NE(boxes[1].Find("error"), nullptr);
       })},
      {"GetDetailsOfElements", false, "ALL",  // every element of the house, so every kind of details
       Reads([](TapirCommandsTest& t, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("detailsOfElements").Items().size(), t.Model().elements.size());
       })},
      {"GetGDLParametersOfElements", false, R"({"elements":[{"elementId":{WINDOW}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("gdlParametersOfElements").ItemOrNull(0).MemberOrNull("parameters").Items().size(), 2u);
       })},
      {"GetPropertyValuesOfElements", false, R"({"elements":[{"elementId":{WALL}}],"properties":[{"propertyId":{PROP}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         EXPECT_NE(r.ToString().find(R"("value":"REI 60")"), std::string::npos);
       })},
      {"GetClassificationsOfElements", false,
       R"({"elements":[{"elementId":{WALL}}],"classificationSystemIds":[{"classificationSystemId":{CSYS}}]})",
       Reads([](TapirCommandsTest& t, const JsonValue& r) {
         // The sample wall is classified with the first item of the system, whereas {CITEM}, used
         // by the writing case, is the second.
         const std::string item = GuidText(t.Model().classificationSystems.front().items[0].guid);
         EXPECT_NE(r.ToString().find(item), std::string::npos);
       })},
      {"GetConnectedElements", false, R"({"elements":[{"elementId":{WALL}}],"connectedElementType":"Door"})",
       Reads([](TapirCommandsTest& t, const JsonValue& r) {
         // The sample has two doors, but only the one connected to this wall may be listed.
         EXPECT_EQ(r.MemberOrNull("connectedElements").ItemOrNull(0).MemberOrNull("elements").ToString(),
                   "[" + Item(t.First(HostElemType::Door)) + "]");
       })},
      {"GetElementsOfGroups", false, R"({"groups":[{"groupId":{GROUP}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("elementsOfGroups").ItemOrNull(0).MemberOrNull("elements").Items().size(), 3u);
       })},
      {"GetSubelementsOfHierarchicalElements", false, R"({"elements":[{"elementId":{WALL}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         // A plain wall has no subelements, yet it keeps its place in the answer as an empty
         // object.
         EXPECT_EQ(r.MemberOrNull("subelements").ToString(), "[{}]");
       })},
      {"GetStories", false, "{}",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("stories").Items().size(), 2u);
         // The order of the stories matters here: index 1 must be the upper one.
         EXPECT_EQ(r.MemberOrNull("stories").Items()[1].MemberOrNull("name").Text(), "First Floor");
       })},
      {"GetLayers", false, R"({"attributeIds":[{"attributeId":{LAYER}}]})",
       Reads([](TapirCommandsTest&, const JsonValue& r) {
         EXPECT_EQ(r.MemberOrNull("layers").ItemOrNull(0).MemberOrNull("name").Text(), "Structural - Bearing");
       })},
      {"GetAttributesByType", false, R"({"attributeType":"Surface"})",
       Reads([](TapirCommandsTest&, const JsonValue& r) { EXPECT_EQ(r.MemberOrNull("attributes").Items().size(), 3u); })},
      {"GetZoneBoundaries", false, R"({"zoneElementId":{ZONE}})",
       Reads([](TapirCommandsTest&, const JsonValue& r) { EXPECT_EQ(r.MemberOrNull("zoneBoundaries").Items().size(), 4u); })},
      {"ChangeSelectionOfElements", false, R"({"addElementsToSelection":[{"elementId":{WALL}}]})",
       [](TapirCommandsTest& t, const JsonValue& response, const SimModel& before) {
         // Selecting sets a flag on the element but gives it no new stamp and adds no undo step,
         // so the row is marked as not writing. It makes its own checks instead of using Reads,
         // which wants the model to come out equal.
         EXPECT_TRUE(t.Element(t.First(HostElemType::Wall)).selected);
         EXPECT_EQ(t.Element(t.First(HostElemType::Wall)).stamp, t.StampBefore(before, t.First(HostElemType::Wall)));
         EXPECT_EQ(response.MemberOrNull("executionResultsOfRemoveFromSelection").ToString(), "[]");
       }},
  };
  return cases;
}

// SetDetailsOfElements for one element with the type-specific settings.
std::string TypeSpecific(const std::string& element, const std::string& settings) {
  // The element may be a name such as {TEXT}, if the result goes through Request, or a finished
  // id, if it is sent directly. The settings must be a complete JSON object; the closing text ends
  // the details, the entry, the array and the request.
  return R"({"elementsWithDetails":[{"elementId":)" + element + R"(,"details":{"typeSpecificDetails":)" + settings +
         "}}]}";
}

// Requests for the other branches of the three inputs that hold a oneOf; the cases above
// take the first (an automatic zone, wall settings, a GDL parameter by name).
const std::map<std::string, std::vector<std::string>>& OtherBranches() {
  // The key must equal a command name in the table, or its requests are never picked up. Each
  // request has to fit exactly one branch, because a oneOf also refuses input that fits several.
  // Several settings for other kinds go to the text element: these requests are tested for success
  // and for the form of their answer, not for their effect.
  static const std::map<std::string, std::vector<std::string>> branches = {
      {"CreateZones",
       {R"({"zonesData":[{"name":"Hall","numberStr":"003","geometry":{"polygonCoordinates":)"
        R"([{"x":0,"y":0},{"x":3,"y":0},{"x":3,"y":3}]}}]})"}},
      // Zone, line, arc, hotspot, polyline, hatch and drawing settings. The spline settings
      // have no member the line settings lack, so nothing fits them alone (see below).
      {"SetDetailsOfElements",
       {TypeSpecific("{ZONE}", R"({"stampPosition":{"x":1,"y":1},"fixedStampAngle":true})"),
        TypeSpecific("{TEXT}", R"({"begCoordinate":{"x":0,"y":0},"roomSeparator":true})"),
        TypeSpecific("{TEXT}", R"({"origin":{"x":0,"y":0},"radius":2,"reflected":false})"),
        TypeSpecific("{TEXT}", R"({"position":{"x":1,"y":2},"penIndex":3})"),
        TypeSpecific("{TEXT}", R"({"coordinates":[{"x":0,"y":0},{"x":1,"y":0}],"linePenIndex":1})"),
        TypeSpecific("{TEXT}", R"({"coordinates":[{"x":0,"y":0},{"x":1,"y":0},{"x":1,"y":1}],)"
                               R"("arcs":[{"begIndex":0,"endIndex":1,"arcAngle":0.5}],"showArea":true})"),
        TypeSpecific("{TEXT}", R"({"drawingScale":100,"nameType":"CustomName","customName":"Plan"})")}},
      {"SetGDLParametersOfElements",
       {R"({"elementsWithGDLParameters":[{"elementId":{WINDOW},"gdlParameters":[{"index":2,"value":1.4}]}]})"}},
  };
  return branches;
}

// The counts are fixed on purpose of the check, so adding or removing a row, or changing its
// writes flag, means changing them here too.
TEST(TapirAllowListTest, TheTableCoversTheFiftyOneCommandsOnce) {
  std::set<std::string> names;
  std::size_t writes = 0;
  for (const CommandCase& c : Cases()) {
    // The set holds strings, so names are compared by content and a repeated command makes the set
    // smaller than the table.
    names.insert(c.name);
    writes += c.writes ? 1 : 0;
  }
  EXPECT_EQ(Cases().size(), 51u);
  EXPECT_EQ(names.size(), 51u);
  EXPECT_EQ(writes, 33u);
}

TEST_P(TapirCommandsTest, RunsWithItsEffectAndAnswersInItsSchema) {
  const CommandCase& c = GetParam();
  const JsonValue request = Request(c.parameters);
  // An empty text means that the request fits. Checking this first tells a faulty row apart from a
  // command that fails on good input.
  EXPECT_EQ(TapirSchemas::Published().CheckInput(c.name, &request), "");

  // This must be a copy taken before sending, since Model() shows the state after the command from
  // then on.
  const SimModel before = Model();
  const std::uint64_t projectStamp = host.Project().ProjectStamp();
  const JsonReply reply = SendTapir(c.name, request.ToString());
  ASSERT_EQ(reply.code, 0);
  ASSERT_TRUE(reply.Succeeded()) << reply.text;
  EXPECT_EQ(reply.text, reply.value.ToString());  // compact text, as the add-on reads it
  EXPECT_EQ(TapirSchemas::Published().CheckOutput(c.name, reply.Response()), "") << reply.text;
  c.effect(*this, reply.Response(), before);

  if (c.writes) {
    // Comparing the whole list demands exactly one undo step, labelled with the command's name,
    // even when the command creates or deletes several elements.
    EXPECT_EQ(host.Project().UndoHistory(), std::vector<std::string>{c.name});
    EXPECT_GT(host.Project().ProjectStamp(), projectStamp);
  } else {
    EXPECT_TRUE(host.Project().UndoHistory().empty());
  }
}

// The breaches are sent first, on the untouched sample, so that the model and the undo history can
// be compared with their starting state. The valid requests follow and run one after another on
// the same model, so each must still work after those before it.
TEST_P(TapirCommandsTest, EveryBranchRunsAndEveryBreachOfTheSchemaIsRefused) {
  const CommandCase& c = GetParam();
  const TapirSchemas& schemas = TapirSchemas::Published();
  const TapirCommandSchema* schema = schemas.Find(c.name);
  ASSERT_NE(schema, nullptr);
  std::vector<JsonValue> requests = {Request(c.parameters)};
  if (auto it = OtherBranches().find(c.name); it != OtherBranches().end()) {
    // All names are resolved before anything is sent, so every request uses ids of the original
    // sample.
    for (const std::string& parameters : it->second) requests.push_back(Request(parameters));
  }

  // Each breach is refused for the rule it breaks, where it breaks it, and changes nothing.
  const SimModel before = Model();
  std::set<std::string> sent;
  for (const JsonValue& request : requests) {
    for (const SchemaBreach& breach : BreachesOf(schema->input, schemas.Definitions(), request)) {
      const std::string text = breach.request.ToString();
      // Requests for different branches can give the same broken text, for example when the member
      // around the branch is dropped, so each text is sent only once.
      if (!sent.insert(text).second) continue;
      const JsonReply reply = SendTapir(c.name, text);
      // A refusal still arrives as a regular reply with code 0; the failure is told by the error
      // inside it.
      ASSERT_EQ(reply.code, 0);
      EXPECT_FALSE(reply.Succeeded()) << breach.what << " at " << breach.path << ": " << text;
      const JsonValue& error = reply.value.MemberOrNull("error");
      EXPECT_EQ(error.MemberOrNull("code").AsInt64(), TapirCode::BadParameters) << reply.text;
      // "Invalid parameters for <name>: <path>: <why>", the path at or above the breach.
      const std::string prefix = "Invalid parameters for " + std::string(c.name) + ": ";
      const std::string message(error.MemberOrNull("message").Text());
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix. It has to stop the test on failure, because the next step cuts the message at the
      // prefix's length.
      ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
      // Takes the text between the prefix and the next ": ". From "Invalid parameters for
      // CreateSlabs: $.slabsData[0]: why" it gives "$.slabsData[0]".
      const std::string at = message.substr(prefix.size(), message.find(": ", prefix.size()) - prefix.size());
      // If both paths are equally long there is no next character, and the '.' lets an exact match
      // pass.
      const char next = breach.path.size() > at.size() ? breach.path[at.size()] : '.';
      // A plain prefix is not enough, since "$.a" also starts "$.ab"; the next character must
      // begin a new step, as in "$.a.b" or "$.a[0]". A path above the breach is accepted because a
      // failed oneOf is reported at the value that holds it, not at the member inside.
      const bool above = breach.path.rfind(at, 0) == 0 && (next == '.' || next == '[');
      EXPECT_TRUE(above) << breach.what << " at " << breach.path << " reported as " << message;
    }
  }
  // Keeps the test from passing emptily if too few breaches are produced.
  EXPECT_GE(sent.size(), requests.size());
  EXPECT_TRUE(Model() == before);
  EXPECT_TRUE(host.Project().UndoHistory().empty());

  // Each valid request runs and answers in its schema.
  for (const JsonValue& request : requests) {
    const JsonReply reply = SendTapir(c.name, request.ToString());
    ASSERT_TRUE(reply.Succeeded()) << reply.text;
    EXPECT_EQ(schemas.CheckOutput(c.name, reply.Response()), "") << reply.text;
  }
  // Each valid request of a writing command adds one undo step. The refused ones have added none,
  // as checked above.
  EXPECT_EQ(host.Project().UndoHistory().size(), c.writes ? requests.size() : 0u);
}

// Uses the plain sample fixture, which has no Expand, so the id is put in directly.
TEST_F(SampleHouseTest, SplineSettingsAloneFitFourBranchesAndAreRefused) {
  // {"roomSeparator": true} fits the spline settings, and the line, arc and polyline ones too.
  const std::string text = Id(OfType(HostElemType::Text).front());
  const JsonReply reply = SendTapir("SetDetailsOfElements", TypeSpecific(text, R"({"roomSeparator":true})"));
  EXPECT_FALSE(reply.Succeeded());
  // The exact count is part of the expected message, so adding a branch that accepts roomSeparator
  // alone, or removing one, changes this text.
  EXPECT_NE(reply.value.MemberOrNull("error").MemberOrNull("message").Text().find(
                "$.elementsWithDetails[0].details.typeSpecificDetails: matches 4 of oneOf, not exactly one"),
            std::string::npos)
      << reply.text;
}

// Names each test after its command instead of an index. GoogleTest needs these names to be unique
// and made of letters, digits and underscores, so a repeated command in the table would clash here
// too.
INSTANTIATE_TEST_SUITE_P(AllowList, TapirCommandsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

}  // namespace
