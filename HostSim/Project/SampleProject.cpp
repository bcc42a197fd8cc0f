/*
 * Builds a small two-storey house in code, then has it saved and opened again from its file. The
 * model first gets its stories, attributes and definitions. Walls, slabs, openings and the like
 * follow as JSON commands to the simulated Tapir, and a few elements are added straight to the
 * model. GUIDs from earlier answers are spliced into later commands, so walls must come before
 * their doors and windows, and the roof before its skylight. A refused step throws
 * std::logic_error, which OpenSampleProject turns into an error code.
 */
#include "HostSim/Project/SampleProject.h"

#include "Foundation/ParseJson.h"
#include "HostSim/Project/SimJson.h"
#include "HostSim/Project/StartUpProject.h"
#include "HostSim/Tapir/SimTapir.h"

#include <stdexcept>

namespace HostSim {
namespace {

using Korvane::JsonValue;

// The attributes, stories and definitions the house is drawn with; each GUID is fixed so
// the sample reads the same in every run.
API_Guid FixedGuid(std::uint8_t kind, std::uint8_t n) {
  // The kind sits in the sixth byte and n in the last, so GUIDs stay distinct as long as each pair
  // is used once. Here kind 1 is for attributes, 2 for property definitions, 3 for the
  // classification system with its items, and 4 for the group.
  GS::Guid::Bytes bytes{0x5A, 0x4D, 0x50, 0x4C, 0x00, kind, 0x40, 0x00, 0x80, 0x00, 0, 0, 0, 0, 0, n};
  return API_Guid(bytes);
}

}  // namespace

SimModel SampleProjectBase() {
  SimModel m;
  m.stories = {SimStory{0, 1, 0.0, 3.0, "Ground Floor"}, SimStory{1, 2, 3.0, 3.0, "First Floor"}};
  m.activeStory = 0;
  std::uint8_t n = 0;
  // The counter runs across all attribute types, so a GUID depends on the order of the calls:
  // "Archive" gets n = 5 and "Brick" n = 6. Putting a new call in the middle shifts the GUID of
  // every attribute after it. Each returned reference is used before the next call, so it need not
  // outlive growth of the attribute list.
  auto add = [&](const char* type, const char* name) -> SimAttribute& {
    SimAttribute a;
    a.type = type;
    a.name = name;
    a.guid = FixedGuid(1, ++n);
    return m.AddAttribute(std::move(a));
  };
  // The order of the layers matters: BuildSampleHouse sets layer numbers 2, 3 and 4, which match
  // the places of "Interior", "Site" and "Annotation" here.
  add("Layer", "Structural - Bearing");
  add("Layer", "Interior");
  add("Layer", "Site");
  add("Layer", "Annotation");
  add("Layer", "Archive").hidden = true;
  SimAttribute& brick = add("Surface", "Brick");
  brick.red = 0.62, brick.green = 0.32, brick.blue = 0.22;
  SimAttribute& glass = add("Surface", "Glass");
  glass.red = 0.6, glass.green = 0.8, glass.blue = 0.9, glass.transparency = 70;
  SimAttribute& wood = add("Surface", "Wood");
  wood.red = 0.55, wood.green = 0.4, wood.blue = 0.25;
  add("BuildingMaterial", "Concrete");
  add("BuildingMaterial", "Timber");
  add("Composite", "Cavity Wall 300");
  add("ZoneCategory", "Living");
  add("Line", "Solid");
  add("Fill", "Empty Fill");
  m.propertyDefinitions = {SimPropertyDefinition{FixedGuid(2, 1), "Fire Rating", "none"},
                           SimPropertyDefinition{FixedGuid(2, 2), "Notes", ""}};
  // The system and its items share kind 3, so their second numbers must differ. BuildSampleHouse
  // refers to (3, 1) and (3, 2) again when it classifies a wall.
  SimClassificationSystem system{FixedGuid(3, 1), "Simulated Classification", {}};
  system.items = {SimClassificationItem{FixedGuid(3, 2), "EF_25_10", "Walls"},
                  SimClassificationItem{FixedGuid(3, 3), "EF_30_20", "Floors"},
                  SimClassificationItem{FixedGuid(3, 4), "EF_31_50", "Doors and windows"}};
  m.classificationSystems.push_back(std::move(system));
  return m;
}

namespace {

// Runs one Tapir command on the house; every item must succeed.
JsonValue Run(SimTapir& tapir, const char* name, const std::string& parameters) {
  Korvane::JsonParseResult parsed = Korvane::ParseJson(parameters, 64, false);
  if (!parsed.ok) throw std::logic_error(std::string("sample ") + name + ": " + parsed.error);
  TapirAnswer answer = tapir.Execute(name, &parsed.value);
  // This tests the answer as a whole; Created looks at the single items of a creation command.
  if (!answer.succeeded) throw std::logic_error(std::string("sample ") + name + ": " + answer.message);
  return answer.response;
}

// Keeps the order of the answer's items, which BuildSampleHouse relies on when it takes ground[0]
// for the first wall it asked for. One item without a readable elementId stops the whole build, so
// later steps never work with a shorter list.
std::vector<API_Guid> Created(const JsonValue& response) {
  std::vector<API_Guid> guids;
  for (const JsonValue& item : response.MemberOrNull("elements").Items()) {
    auto guid = GuidOf(item.Find("elementId"));
    if (!guid) throw std::logic_error("sample: an element was not created: " + item.ToString());
    guids.push_back(*guid);
  }
  return guids;
}

// The result is a complete JSON object, so callers splice it in as a value without quotes around
// it.
std::string Id(const API_Guid& guid) { return R"({"guid":")" + GuidText(guid) + R"("})"; }

std::string Walls(int floor) {
  std::string items;
  // The first corner is repeated at the end so that wall i can run from corner i to corner i + 1.
  // Wall 3 thus goes from (0, 8) back to (0, 0) and closes the outline.
  const double corners[5][2] = {{0, 0}, {10, 0}, {10, 8}, {0, 8}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    if (!items.empty()) items += ",";
    items += R"({"begCoordinate":{"x":)" + std::to_string(corners[i][0]) + R"(,"y":)" + std::to_string(corners[i][1]) +
             R"(},"endCoordinate":{"x":)" + std::to_string(corners[i + 1][0]) + R"(,"y":)" +
             std::to_string(corners[i + 1][1]) + R"(},"height":3.0,"thickness":0.3,"floorIndex":)" +
             std::to_string(floor) + "}";
  }
  return R"({"wallsData":[)" + items + "]}";
}

// The same rectangle as in Walls, but without repeating the first point. A change of the house's
// size has to be made in both places.
constexpr const char* kFootprint = R"([{"x":0,"y":0},{"x":10,"y":0},{"x":10,"y":8},{"x":0,"y":8}])";

}  // namespace

void BuildSampleHouse(SimProject& project) {
  project.New(SampleProjectBase());
  SimTapir tapir(project);
  // Taken after New, so the reference is to the new project's model. The Tapir commands and the
  // direct additions below work on the same project.
  SimModel& m = project.Model();

  const std::vector<API_Guid> ground = Created(Run(tapir, "CreateWalls", Walls(0)));
  const std::vector<API_Guid> first = Created(Run(tapir, "CreateWalls", Walls(1)));
  // The GUIDs are not needed, but Created still runs, because it throws if a slab was not made.
  Created(Run(tapir, "CreateSlabs",
              std::string(R"({"slabsData":[{"level":0,"thickness":0.3,"floorIndex":0,"polygonCoordinates":)") +
                  kFootprint + R"(},{"level":0,"thickness":0.25,"floorIndex":1,"polygonCoordinates":)" + kFootprint +
                  "}]}"));
  // The outline reaches 0.5 beyond the walls on each side. One roof is asked for, so the front of
  // the list is its GUID, kept for the skylight.
  const API_Guid roof = Created(Run(tapir, "CreateRoofs",
                                    R"({"roofsData":[{"level":3.0,"thickness":0.3,"floorIndex":1,"angle":0.5236,)"
                                    R"("polygonCoordinates":[{"x":-0.5,"y":-0.5},{"x":10.5,"y":-0.5},)"
                                    R"({"x":10.5,"y":8.5},{"x":-0.5,"y":8.5}]}]})"))
                            .front();
  // Wall 0 is 10 long, so offset 5.0 puts the front door at its middle, (5, 0). The label further
  // down starts at that point.
  const std::vector<API_Guid> doors = Created(Run(
      tapir, "CreateDoors",
      R"({"doorsData":[{"ownerWallId":)" + Id(ground[0]) + R"(,"centerOffset":5.0,"favoriteName":"Front Door"},)" +
          R"({"ownerWallId":)" + Id(ground[2]) + R"(,"centerOffset":3.0,"favoriteName":"Back Door"}]})"));
  // The two ground floor walls without doors are 8 long and get a window at their middle, 4.0. The
  // first upper wall has two, each 2.5 from an end.
  Created(Run(tapir, "CreateWindows",
              R"({"windowsData":[{"ownerWallId":)" + Id(ground[1]) + R"(,"centerOffset":4.0},)" +
                  R"({"ownerWallId":)" + Id(ground[3]) + R"(,"centerOffset":4.0},)" + R"({"ownerWallId":)" +
                  Id(first[0]) + R"(,"centerOffset":2.5},)" + R"({"ownerWallId":)" + Id(first[0]) +
                  R"(,"centerOffset":7.5},)" + R"({"ownerWallId":)" + Id(first[2]) + R"(,"centerOffset":5.0}]})"));
  const std::vector<API_Guid> columns =
      Created(Run(tapir, "CreateColumns",
                  R"({"columnsData":[{"coordinates":{"x":3,"y":-2,"z":0},"height":2.7,"width":0.25,"depth":0.25},)"
                  R"({"coordinates":{"x":7,"y":-2,"z":0},"height":2.7,"width":0.25,"depth":0.25}]})"));
  // The beam joins the two column positions. Its 3.0 less its height of 0.3 gives the columns'
  // height of 2.7, so these numbers should change together.
  const API_Guid beam = Created(Run(tapir, "CreateBeams",
                                    R"({"beamsData":[{"begCoordinate":{"x":3,"y":-2},"endCoordinate":{"x":7,"y":-2},)"
                                    R"("zCoordinate":3.0,"width":0.25,"height":0.3}]})"))
                            .front();
  // The room's outline is drawn in by 0.15 from the footprint, half the wall thickness of 0.3.
  Created(Run(tapir, "CreateZones",
              R"({"zonesData":[{"name":"Living Room","numberStr":"001","floorIndex":0,"geometry":{)"
              R"("polygonCoordinates":[{"x":0.15,"y":0.15},{"x":9.85,"y":0.15},{"x":9.85,"y":7.85},)"
              R"({"x":0.15,"y":7.85}]}}]})"));
  const API_Guid table = Created(Run(tapir, "CreateObjects",
                                     R"({"objectsData":[{"libraryPartName":"Table","coordinates":{"x":4,"y":4,"z":0},)"
                                     R"("dimensions":{"x":1.6,"y":0.9,"z":0.75}}]})"))
                             .front();
  Created(Run(tapir, "CreateStairs",
              R"({"stairsData":[{"baseLinePoints":[{"x":8.5,"y":1},{"x":8.5,"y":5}],"zCoordinate":0,)"
              R"("totalHeight":3.0,"flightWidth":1.0,"stepNum":17}]})"));
  const API_Guid terrain =
      Created(Run(tapir, "CreateMeshes",
                  R"({"meshesData":[{"level":0,"polygonCoordinates":[{"x":-5,"y":-6,"z":-0.3},{"x":15,"y":-6,"z":-0.3},)"
                  R"({"x":15,"y":13,"z":-0.3},{"x":-5,"y":13,"z":-0.3}]}]})"))
          .front();

  // Elements Tapir cannot create, placed as the user would.
  SimElement skylight;
  // The type is set before the element is added, since it may not change once the element is in
  // the store. The roof is named twice, as owner and in the details, and both must agree.
  skylight.type = HostElemType::Skylight;
  skylight.floor = 1;
  skylight.owner = roof;
  skylight.details = Korvane::ParseJson(
      R"({"libPart":{"name":"Skylight","parentUnID":{"guid":"00000000-0000-0000-0000-000000000000"},)"
      R"("ownUnID":{"guid":"00000000-0000-0000-0000-000000000000"}},"ownerElementId":)" + Id(roof) +
          R"(,"ownerElementType":"Roof","width":0.8,"height":1.2,"sillHeight":0,"centerOffset":0,)"
          R"("reflected":false,"refSide":true,"oSide":true})",
      64, false).value;
  // The field holds an array of parameter objects, so an element without parameters gets an empty
  // array.
  skylight.gdlParameters = JsonValue::MakeArray();
  m.Add(std::move(skylight));

  SimElement lamp;
  lamp.type = HostElemType::Lamp;
  // The lamp hangs at y = -1.5, between the front wall at 0 and the beam at -2. Floor and layer
  // keep their defaults, 0 and 1.
  lamp.details = Korvane::ParseJson(
      R"({"libPart":{"name":"Porch Light","parentUnID":{"guid":"00000000-0000-0000-0000-000000000000"},)"
      R"("ownUnID":{"guid":"00000000-0000-0000-0000-000000000000"}},"origin":{"x":5,"y":-1.5,"z":2.4},)"
      R"("dimensions":{"x":0.3,"y":0.3,"z":0.3},"angle":0,"lightColor":{"red":1,"green":0.9,"blue":0.7},)"
      R"("lightIsOn":true})",
      64, false).value;
  lamp.gdlParameters = JsonValue::MakeArray();
  m.Add(std::move(lamp));

  SimElement chimney;
  chimney.type = HostElemType::Morph;
  chimney.floor = 1;
  // The vertices are relative to the origin. With unit axes the box covers x 8 to 8.6, y 6 to 6.6
  // and z 4.5 to 7.5.
  chimney.details = Korvane::ParseJson(
      R"({"origin":{"x":8,"y":6,"z":4.5},"xAxis":{"x":1,"y":0,"z":0},"yAxis":{"x":0,"y":1,"z":0},)"
      R"("zAxis":{"x":0,"y":0,"z":1},"body":{"vertices":[{"x":0,"y":0,"z":0},{"x":0.6,"y":0,"z":0},)"
      R"({"x":0.6,"y":0.6,"z":0},{"x":0,"y":0.6,"z":0},{"x":0,"y":0,"z":3},{"x":0.6,"y":0,"z":3},)"
      R"({"x":0.6,"y":0.6,"z":3},{"x":0,"y":0.6,"z":3}]}})",
      64, false).value;
  chimney.gdlParameters = JsonValue::MakeArray();
  m.Add(std::move(chimney));

  SimElement title;
  title.type = HostElemType::Text;
  title.layer = 4;
  title.details = Korvane::ParseJson(R"({"content":"Sample House","position":{"x":0,"y":-4},"angle":0})", 64, false).value;
  title.gdlParameters = JsonValue::MakeArray();
  m.Add(std::move(title));

  SimElement label;
  label.type = HostElemType::Label;
  label.layer = 4;
  // As with the skylight, the owner is repeated in the details and must name the same door.
  label.owner = doors.front();
  label.details = Korvane::ParseJson(
      R"({"ownerElementId":)" + Id(doors.front()) +
          R"(,"ownerElementType":"Door","begCoordinate":{"x":5,"y":0},"midCoordinate":{"x":5.5,"y":-1},)"
          R"("endCoordinate":{"x":6.5,"y":-1},"hasLeaderLine":true})",
      64, false).value;
  label.gdlParameters = JsonValue::MakeArray();
  m.Add(std::move(label));

  // Both elements were created above and nothing here removes any, so the lookups are expected to
  // find them.
  m.Find(table)->layer = 2;
  m.Find(terrain)->layer = 3;
  m.groups.push_back(SimGroup{FixedGuid(4, 1), {columns[0], columns[1], beam}});

  // The property is addressed by the GUID that SampleProjectBase gave "Fire Rating".
  Run(tapir, "SetPropertyValuesOfElements",
      R"({"elementPropertyValues":[{"elementId":)" + Id(ground[0]) + R"(,"propertyId":{"guid":")" +
          GuidText(FixedGuid(2, 1)) + R"("},"propertyValue":{"value":"REI 60"}}]})");
  Run(tapir, "SetClassificationsOfElements",
      R"({"elementClassifications":[{"elementId":)" + Id(ground[0]) +
          R"(,"classificationId":{"classificationSystemId":{"guid":")" + GuidText(FixedGuid(3, 1)) +
          R"("},"classificationItemId":{"guid":")" + GuidText(FixedGuid(3, 2)) + R"("}}}]})");
}

GSErrCode OpenSampleProject(SimProject& project, const std::string& folder) {
  // Only std::logic_error and its subclasses become a code; other exceptions pass through. On
  // failure nothing is saved, and the project is left as far as the build got, not as it was
  // before the call.
  try {
    BuildSampleHouse(project);
  } catch (const std::logic_error&) {
    return HostErr::GeneralError;  // the simulated Tapir refused a step of the house
  }
  return SaveAndReopen(project, folder + "/" + kSampleProjectFileName);
}

}  // namespace HostSim
