// The simulated Tapir's element writes: the Create..., Modify..., move, rotate, delete and
// details / GDL parameter commands. Each item is applied on its own; a failed item is
// answered with its error and leaves the model as it was for that item. DeleteElements,
// answered with one result, deletes all of its elements or none.

#include "HostSim/Tapir/TapirUnits.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace HostSim {
namespace {

using Korvane::JsonType;

using Builder = std::function<std::optional<SimElement>(TapirCall&, const JsonValue& item, JsonValue& error)>;

// Runs the builder for each item and answers {"elements": [...]}.
JsonValue CreateEach(TapirCall& call, std::string_view key, const Builder& build) {
  // One answer is pushed for each item, in the order of the request, so entry n of the answer
  // belongs to item n. With three items of which the second fails, the answer is a guid, an error
  // and a guid, and two elements are added.
  JsonValue elements = JsonValue::MakeArray();
  int index = 0;
  for (const JsonValue& item : ItemsOf(call.parameters, key)) {
    // The index counts on for each item, also after one that failed, so a fault set for item 2
    // hits the third item whatever happened to the first two. The check comes before the builder,
    // so such an item is not built at all.
    if (auto injected = call.InjectedError(index++)) {
      elements.Push(ErrorItem(std::move(*injected)));
      continue;
    }
    JsonValue error;
    std::optional<SimElement> element = build(call, item, error);
    // A builder that returns nothing is expected to have filled in the error. The model has not
    // been touched for this item yet.
    if (!element) {
      elements.Push(ErrorItem(std::move(error)));
      continue;
    }
    // The builders do not set a guid, so the one answered is read from the element that Add
    // returns.
    elements.Push(ElementIdItem(call.model.Add(std::move(*element)).guid));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("elements", std::move(elements));
  return response;
}

// A new element of the type on the item's story, or nothing with the error.
std::optional<SimElement> Placed(TapirCall& call, const JsonValue& item, API_ElemTypeID type, JsonValue& error) {
  // The builders that start from Placed hand an empty result straight back to CreateEach, so the
  // error has to be written here.
  const std::optional<std::int16_t> floor = StoryOf(call.model, item);
  if (!floor) {
    error = ErrorObject(TapirCode::BadParameters, "There is no story with the given floorIndex.");
    return std::nullopt;
  }
  SimElement element;
  element.type = type;
  element.floor = *floor;
  // The details must be an object and the parameters an array from the start, since the builders
  // Set members on the one and may Push onto the other.
  element.details = JsonValue::MakeObject();
  element.gdlParameters = JsonValue::MakeArray();
  return element;
}

JsonValue Num(double v) { return JsonValue::MakeNumber(v); }
JsonValue Str(const std::string& v) { return JsonValue::MakeString(v); }

// Copies members of the item that the new element's details keep as given.
void CopyMembers(JsonValue& details, const JsonValue& item, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // A member that the item lacks stays absent from the details. It gets no default, unlike the
    // values the builders read with NumberOr, TextOr or BoolOr.
    if (const JsonValue* v = item.Find(key)) details.Set(key, *v);
  }
}

std::optional<SimElement> BuildWall(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Wall, error);
  if (!e) return e;
  // One thickness serves both ends: 0.2 in the item gives begThickness 0.2 and endThickness 0.2,
  // and without the member both become 0.3. ModifyWalls keeps the same pairing.
  const double thickness = NumberOr(item, "thickness", 0.3);
  JsonValue& d = e->details;
  d.Set("geometryType", Str("Straight"));
  d.Set("begCoordinate", item.MemberOrNull("begCoordinate")).Set("endCoordinate", item.MemberOrNull("endCoordinate"));
  // The item gives the height relative to its story, while the details keep the absolute one. A
  // story at 3.0 and a zCoordinate of 0.5 give 3.5.
  d.Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor) + NumberOr(item, "zCoordinate", 0.0)));
  d.Set("height", Num(NumberOr(item, "height", 3.0))).Set("bottomOffset", Num(0.0));
  d.Set("offset", Num(NumberOr(item, "offset", 0.0))).Set("arcAngle", Num(NumberOr(item, "arcAngle", 0.0)));
  d.Set("begThickness", Num(thickness)).Set("endThickness", Num(thickness));
  d.Set("structureType", Str(TextOr(item, "structureType", "Basic")));
  d.Set("referenceLineLocation", Str(TextOr(item, "referenceLineLocation", "Center")));
  CopyMembers(d, item, {"buildingMaterialId", "compositeId", "profileId"});
  return e;
}

std::optional<SimElement> BuildSlab(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Slab, error);
  if (!e) return e;
  JsonValue& d = e->details;
  // The level is used twice: as given, relative to the story, and added to the story's own level
  // for zCoordinate. On a story at 3.0, a level of -0.1 is kept as -0.1 and gives a zCoordinate of
  // 2.9.
  const double level = NumberOr(item, "level", 0.0);
  d.Set("thickness", Num(NumberOr(item, "thickness", 0.3))).Set("level", Num(level));
  d.Set("offsetFromTop", Num(0.0)).Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor) + level));
  // The outline arrives as polygonCoordinates but is kept as polygonOutline, as for roofs and
  // zones. BuildMesh keeps the incoming name instead.
  d.Set("polygonOutline", item.MemberOrNull("polygonCoordinates"));
  if (const JsonValue* arcs = item.Find("polygonArcs")) d.Set("polygonArcs", *arcs);
  // The reported details cannot carry hole outlines, so holes are kept apart from them.
  d.Set("holes", JsonValue::MakeArray());
  d.Set("structureType", Str("Basic"));
  d.Set("referencePlaneLocation", Str(TextOr(item, "referencePlaneLocation", "Top")));
  return e;
}

std::optional<SimElement> BuildRoof(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Roof, error);
  if (!e) return e;
  JsonValue& d = e->details;
  d.Set("level", Num(NumberOr(item, "level", 0.0))).Set("thickness", Num(NumberOr(item, "thickness", 0.3)));
  d.Set("polygonOutline", item.MemberOrNull("polygonCoordinates"));
  // These have no default, so a roof made without an angle or a pivotLine has no such member in
  // its details.
  CopyMembers(d, item, {"polygonArcs", "pivotLine", "angle", "eavesOverhang", "levels", "structureType"});
  return e;
}

std::optional<SimElement> BuildColumn(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Column, error);
  if (!e) return e;
  // Without coordinates in the item, the three reads below fall back to 0, which puts the column
  // at the plan origin on its story's level.
  const JsonValue& at = item.MemberOrNull("coordinates");
  JsonValue& d = e->details;
  d.Set("origin", Coordinate2D(NumberOr(at, "x", 0.0), NumberOr(at, "y", 0.0)));
  // The position is split: x and y go to origin, and z goes only into zCoordinate, on top of the
  // story's level. A z of 0.2 on a story at 3.0 gives 3.2.
  d.Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor) + NumberOr(at, "z", 0.0)));
  d.Set("height", Num(NumberOr(item, "height", 3.0))).Set("bottomOffset", Num(0.0));
  d.Set("axisRotationAngle", Num(NumberOr(item, "axisRotationAngle", 0.0)));
  d.Set("width", Num(NumberOr(item, "width", 0.3))).Set("depth", Num(NumberOr(item, "depth", 0.3)));
  d.Set("circleBased", JsonValue::MakeBool(BoolOr(item, "circleBased", false)));
  CopyMembers(d, item, {"coreAnchor", "isWidthAndHeightLinked", "buildingMaterialId", "profileId"});
  return e;
}

std::optional<SimElement> BuildBeam(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Beam, error);
  if (!e) return e;
  JsonValue& d = e->details;
  // The item's zCoordinate is relative to the story and survives unchanged as level, while the
  // details' zCoordinate is absolute. An item with 2.8 on a story at 3.0 gives level 2.8 and
  // zCoordinate 5.8.
  const double level = NumberOr(item, "zCoordinate", 0.0);
  d.Set("begCoordinate", item.MemberOrNull("begCoordinate")).Set("endCoordinate", item.MemberOrNull("endCoordinate"));
  d.Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor) + level)).Set("level", Num(level));
  d.Set("offset", Num(NumberOr(item, "offset", 0.0))).Set("slantAngle", Num(NumberOr(item, "slantAngle", 0.0)));
  d.Set("arcAngle", Num(NumberOr(item, "arcAngle", 0.0)));
  d.Set("verticalCurveHeight", Num(NumberOr(item, "verticalCurveHeight", 0.0)));
  d.Set("width", Num(NumberOr(item, "width", 0.2))).Set("height", Num(NumberOr(item, "height", 0.4)));
  CopyMembers(d, item, {"isSlanted", "profileAngle", "anchorPoint", "isWidthAndHeightLinked", "buildingMaterialId",
                        "profileId"});
  return e;
}

// Doors and windows sit in an owner wall, on its story and layer.
Builder BuildOpeningIn(API_ElemTypeID type, const char* part, double width, double height, double sill) {
  // The lambda keeps copies of the arguments, but part is a pointer, so the text behind it must
  // outlive the Builder. The string literals passed by TapirElementWriteUnits do.
  return [=](TapirCall& call, const JsonValue& item, JsonValue& error) -> std::optional<SimElement> {
    // The wall replaces the story lookup of Placed, so a floorIndex in the item is not consulted.
    // The pointer is needed only until the builder returns, which is before CreateEach adds the
    // new element to the model.
    const SimElement* wall = ElementOfTypeToRead(call, item, {HostElemType::Wall}, error, "ownerWallId");
    if (wall == nullptr) return std::nullopt;
    SimElement e;
    e.type = type;
    e.floor = wall->floor;
    e.layer = wall->layer;
    e.owner = wall->guid;
    // A favoriteName in the item is used as the name of the library part; without one it is the
    // name the builder was made with.
    const std::string name = TextOr(item, "favoriteName", part);
    // The assignment yields e.details itself, so d refers to the element's own details and the Set
    // calls below write straight into them.
    JsonValue& d = e.details = JsonValue::MakeObject();
    d.Set("libPart", LibPart(name)).Set("ownerElementId", GuidObject(wall->guid)).Set("ownerElementType", Str("Wall"));
    d.Set("width", Num(NumberOr(item, "width", width))).Set("height", Num(NumberOr(item, "height", height)));
    d.Set("sillHeight", Num(NumberOr(item, "sillHeight", sill)));
    d.Set("centerOffset", Num(NumberOr(item, "centerOffset", 0.0)));
    d.Set("reflected", JsonValue::MakeBool(BoolOr(item, "reflected", false)));
    d.Set("refSide", JsonValue::MakeBool(BoolOr(item, "refSide", true)));
    d.Set("oSide", JsonValue::MakeBool(BoolOr(item, "oSide", true)));
    e.gdlParameters = JsonValue::MakeArray();
    // The parameters take width and height from the details, defaults included, so the Set calls
    // above must come first. ApplyOpening later finds the two again by their names A and B.
    e.gdlParameters.Push(GdlParameter("A", "Width", 1, "Length", d.MemberOrNull("width")));
    e.gdlParameters.Push(GdlParameter("B", "Height", 2, "Length", d.MemberOrNull("height")));
    return e;
  };
}

std::optional<SimElement> BuildOpening(TapirCall& call, const JsonValue& item, JsonValue& error) {
  // The owner may be of another type than a wall here, since no list of types is passed as it is
  // for doors and windows.
  const SimElement* owner = ElementToRead(call, item, error, "ownerElementId");
  if (owner == nullptr) return std::nullopt;
  SimElement e;
  e.type = HostElemType::Opening;
  e.floor = owner->floor;
  e.layer = owner->layer;
  e.owner = owner->guid;
  e.details = JsonValue::MakeObject();
  e.details.Set("basePoint", item.MemberOrNull("basePoint"));
  e.details.Set("width", Num(NumberOr(item, "width", 1.0))).Set("height", Num(NumberOr(item, "height", 1.0)));
  // The list stays empty, so SetGDLParametersOfElements refuses a parameter change on a newly made
  // opening.
  e.gdlParameters = JsonValue::MakeArray();
  return e;
}

std::optional<SimElement> BuildObject(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Object, error);
  if (!e) return e;
  JsonValue& d = e->details;
  d.Set("libPart", LibPart(TextOr(item, "libraryPartName", "Object")));
  d.Set("origin", item.MemberOrNull("coordinates"));
  // Dimensions are kept as given; without them the object measures 1 by 1 by 1.
  const JsonValue* size = item.Find("dimensions");
  d.Set("dimensions", size ? *size : Coordinate3D(1.0, 1.0, 1.0));
  d.Set("angle", Num(NumberOr(item, "angle", 0.0)));
  CopyMembers(d, item, {"pen", "lineTypeId", "surfaceId", "sectionFillId", "sectionFillPen", "sectionFillBackgroundPen",
                        "sectionContourPen", "useObjectPens", "useObjectLineTypes", "useObjectMaterials",
                        "useObjectSectionAttributes", "reflected", "useFixSize", "fixPoint", "offset",
                        "useFixedAngle", "isAutoOnStoryVisibility", "visibility", "linkToSettings"});
  // The three parameters repeat x, y and z of the dimensions: 2, 1 and 0.75 give A 2, B 1 and
  // ZZYZX 0.75. They are read from the details and not from the item, so that the default size
  // reaches them too.
  e->gdlParameters.Push(GdlParameter("A", "Width", 1, "Length", d.MemberOrNull("dimensions").MemberOrNull("x")));
  e->gdlParameters.Push(GdlParameter("B", "Depth", 2, "Length", d.MemberOrNull("dimensions").MemberOrNull("y")));
  e->gdlParameters.Push(GdlParameter("ZZYZX", "Height", 3, "Length", d.MemberOrNull("dimensions").MemberOrNull("z")));
  return e;
}

// Averages the corner points with equal weight, which is not the centre of the area in general.
// The points (0, 0), (4, 0), (4, 2) and (0, 2) sum to (8, 4) and give (2, 1). A point listed twice
// counts twice.
JsonValue Centroid(const JsonValue& points) {
  double x = 0.0, y = 0.0;
  for (const JsonValue& p : points.Items()) {
    x += NumberOr(p, "x", 0.0);
    y += NumberOr(p, "y", 0.0);
  }
  // An outline without points is divided by 1 instead of 0 and gives (0, 0).
  const double n = points.Items().empty() ? 1.0 : static_cast<double>(points.Items().size());
  return Coordinate2D(x / n, y / n);
}

std::optional<SimElement> BuildZone(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Zone, error);
  if (!e) return e;
  const JsonValue& geometry = item.MemberOrNull("geometry");
  JsonValue outline = JsonValue::MakeArray();
  bool manual = false;
  // The presence of polygonCoordinates alone decides the kind of zone. When the geometry also has
  // a referencePosition, that one is ignored.
  if (const JsonValue* polygon = geometry.Find("polygonCoordinates")) {
    outline = *polygon;
    manual = true;
  } else {
    // An automatic zone fills the room around its reference point; the simulated host
    // makes it a 4 m square there.
    const JsonValue& at = geometry.MemberOrNull("referencePosition");
    const double x = NumberOr(at, "x", 0.0), y = NumberOr(at, "y", 0.0);
    // The offsets run around the square corner by corner: a reference point of (5, 3) gives (3,
    // 1), (7, 1), (7, 5) and (3, 5). Only the first pair names its type, from which the list's
    // type is deduced, so it cannot be shortened to plain braces like the others.
    for (auto [dx, dy] : {std::pair{-2.0, -2.0}, {2.0, -2.0}, {2.0, 2.0}, {-2.0, 2.0}}) {
      outline.Push(Coordinate2D(x + dx, y + dy));
    }
  }
  // The first zone category in the model's list serves as the default; the pointer stays null when
  // the model has none.
  const SimAttribute* category = nullptr;
  for (const SimAttribute& a : call.model.attributes) {
    if (a.type == "ZoneCategory") {
      category = &a;
      break;
    }
  }
  JsonValue& d = e->details;
  d.Set("name", Str(TextOr(item, "name", ""))).Set("numberStr", Str(TextOr(item, "numberStr", "")));
  const JsonValue* categoryId = item.Find("categoryAttributeId");
  // The item's own category wins, then the first one found above, and last a default API_Guid, so
  // the member is present in each case.
  d.Set("categoryAttributeId", categoryId ? *categoryId : GuidObject(category ? category->guid : API_Guid()));
  const JsonValue* stamp = item.Find("stampPosition");
  // This must run before the outline is moved into the details below, since the corners cannot be
  // relied on after the move. For an automatic zone the average is the reference point again.
  d.Set("stampPosition", stamp ? *stamp : Centroid(outline));
  CopyMembers(d, item, {"stampAngle", "fixedStampAngle"});
  d.Set("isManual", JsonValue::MakeBool(manual)).Set("polygonOutline", std::move(outline));
  d.Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor)));
  return e;
}

std::optional<SimElement> BuildMesh(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Mesh, error);
  if (!e) return e;
  JsonValue& d = e->details;
  // A mesh keeps its level and skirtLevel as given; the story's level is not added, and no
  // zCoordinate is set.
  d.Set("level", Num(NumberOr(item, "level", 0.0)));
  d.Set("skirtType", Str(TextOr(item, "skirtType", "SurfaceOnlyWithoutSkirt")));
  d.Set("skirtLevel", Num(NumberOr(item, "skirtLevel", 0.0)));
  d.Set("polygonCoordinates", item.MemberOrNull("polygonCoordinates"));
  CopyMembers(d, item, {"ridges", "showLines", "contourPen", "levelPen", "lineTypeIndex", "polygonArcs", "holes",
                        "sublines"});
  return e;
}

std::optional<SimElement> BuildStair(TapirCall& call, const JsonValue& item, JsonValue& error) {
  auto e = Placed(call, item, HostElemType::Stair, error);
  if (!e) return e;
  JsonValue& d = e->details;
  d.Set("baseLinePoints", item.MemberOrNull("baseLinePoints"));
  // Relative to the story in the item and absolute in the details, as for walls and columns.
  d.Set("zCoordinate", Num(StoryLevelOf(call.model, e->floor) + NumberOr(item, "zCoordinate", 0.0)));
  d.Set("totalHeight", Num(NumberOr(item, "totalHeight", 3.0)));
  d.Set("flightWidth", Num(NumberOr(item, "flightWidth", 1.0)));
  CopyMembers(d, item, {"stepNum", "riserHeight", "treadDepth"});
  return e;
}

// Modify...: each item names an element of the types and carries the members to change.
JsonValue ModifyEach(TapirCall& call, std::string_view key, const std::vector<API_ElemTypeID>& types,
                     const std::function<void(SimElement&, const JsonValue&)>& apply) {
  // An apply function returns nothing and so cannot refuse an item: each element it runs on is
  // touched and answered as a success. A command that has to check its input calls ExecuteEach
  // itself, as SetDetailsOfElements does.
  return ExecuteEach(
      call, key,
      [&](SimElement& element, const JsonValue& item) {
        apply(element, item);
        call.model.Touch(element.guid);
        return Succeeded();
      },
      types);
}

JsonValue ModifyWalls(TapirCall& call) {
  return ModifyEach(call, "wallsWithDetails", {HostElemType::Wall}, [](SimElement& e, const JsonValue& item) {
    MergeDetails(e, item, {{"thickness", "begThickness"}});
    // The item has one thickness but the details have two. The pair above covers begThickness, and
    // this line brings endThickness along, so that a thickness of 0.4 holds at both ends.
    if (const JsonValue* t = item.Find("thickness")) e.details.Set("endThickness", *t);
  });
}

JsonValue ModifySlabs(TapirCall& call) {
  return ModifyEach(call, "slabsWithDetails", {HostElemType::Slab}, [](SimElement& e, const JsonValue& item) {
    MergeDetails(e, item, {{"holes", ""}});
  });
}

JsonValue ModifyRoofs(TapirCall& call) {
  return ModifyEach(call, "roofsWithDetails", {HostElemType::Roof},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item); });
}

JsonValue ModifyColumns(TapirCall& call) {
  return ModifyEach(call, "columnsWithDetails", {HostElemType::Column},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item); });
}

JsonValue ModifyBeams(TapirCall& call) {
  return ModifyEach(call, "beamsWithDetails", {HostElemType::Beam},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item); });
}

void ApplyOpening(SimElement& e, const JsonValue& item) {
  // The merge must come first, because the loop copies the sizes out of the merged details. After
  // a width of 1.0 has been merged, A reads 1.0 and B is set again to the height in force.
  // Parameters with other names are left alone.
  MergeDetails(e, item);
  for (JsonValue& p : e.gdlParameters.MutableItems()) {
    const std::string name = TextOr(p, "name", "");
    if (name == "A") p.Set("value", e.details.MemberOrNull("width"));
    if (name == "B") p.Set("value", e.details.MemberOrNull("height"));
  }
}

JsonValue ModifyDoors(TapirCall& call) {
  return ModifyEach(call, "doorsWithDetails", {HostElemType::Door}, ApplyOpening);
}

JsonValue ModifyWindows(TapirCall& call) {
  return ModifyEach(call, "windowsWithDetails", {HostElemType::Window}, ApplyOpening);
}

// The details hold the position as origin, the name BuildObject gave it, while the item calls it
// coordinates; the pair handed to MergeDetails connects the two.
JsonValue ModifyObjects(TapirCall& call) {
  return ModifyEach(call, "objectsWithDetails", {HostElemType::Object},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item, {{"coordinates", "origin"}}); });
}

JsonValue ModifyLamps(TapirCall& call) {
  return ModifyEach(call, "lampsWithDetails", {HostElemType::Lamp},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item, {{"coordinates", "origin"}}); });
}

JsonValue ModifyMeshes(TapirCall& call) {
  return ModifyEach(call, "meshesData", {HostElemType::Mesh}, [](SimElement& e, const JsonValue& item) {
    // The members to change sit one level down, in meshData, and not in the item itself as in the
    // other Modify commands.
    MergeDetails(e, item.MemberOrNull("meshData"), {{"floorIndex", ""}});
  });
}

JsonValue ModifyMorphs(TapirCall& call) {
  return ModifyEach(call, "morphsWithDetails", {HostElemType::Morph}, [](SimElement& e, const JsonValue& item) {
    MergeDetails(e, item, {{"translation", ""}, {"rotationDegreesZ", ""}, {"level", ""}});
    // A translation is a movement and not a value to store, so it goes through MoveElement. A
    // component that is missing counts as 0.
    if (const JsonValue* t = item.Find("translation")) {
      MoveElement(e, NumberOr(*t, "x", 0.0), NumberOr(*t, "y", 0.0), NumberOr(*t, "z", 0.0));
    }
    // The origin is read only now, after the translation, so the turn is made about the point
    // where the details place the morph at this moment. The item gives degrees and RotateElement
    // is passed radians: 90 becomes about 1.5708.
    if (const JsonValue* r = item.Find("rotationDegreesZ"); IsNumber(r)) {
      const JsonValue& o = e.details.MemberOrNull("origin");
      RotateElement(e, NumberOr(o, "x", 0.0), NumberOr(o, "y", 0.0), r->AsNumber() * std::numbers::pi / 180.0);
    }
  });
}

JsonValue ModifyTexts(TapirCall& call) {
  return ModifyEach(call, "textsWithDetails", {HostElemType::Text},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item); });
}

JsonValue ModifyLabels(TapirCall& call) {
  return ModifyEach(call, "labelsWithDetails", {HostElemType::Label},
                    [](SimElement& e, const JsonValue& item) { MergeDetails(e, item); });
}

// A copy of the element with a new identity, for the copy option of moves and rotations.
SimElement& CopyOf(TapirCall& call, const SimElement& element) {
  // The copy keeps the details, parameters, owner, story and layer. The guid is reset so that the
  // copy reaches Add in the same state as an element fresh from a builder and not under the
  // original's identity.
  SimElement copy = element;
  copy.guid = API_Guid();
  copy.idText.clear();
  copy.selected = false;
  return call.model.Add(std::move(copy));
}

JsonValue MoveElements(TapirCall& call) {
  return ExecuteEach(call, "elementsWithMoveVectors", [&call](SimElement& element, const JsonValue& item) {
    const JsonValue& v = item.MemberOrNull("moveVector");
    // With copy set, the original stays where it is and only the copy is moved and touched. From
    // here on the code must work on target; using element would change the original.
    SimElement& target = BoolOr(item, "copy", false) ? CopyOf(call, element) : element;
    MoveElement(target, NumberOr(v, "x", 0.0), NumberOr(v, "y", 0.0), NumberOr(v, "z", 0.0));
    call.model.Touch(target.guid);
    return Succeeded();
  });
}

JsonValue RotateElements(TapirCall& call) {
  return ExecuteEach(call, "elementsWithRotations", [&call](SimElement& element, const JsonValue& item) {
    // The angle from the begin point to the end point, seen from the origin.
    const JsonValue& r = item.MemberOrNull("rotation");
    const JsonValue& o = r.MemberOrNull("origin");
    const JsonValue& b = r.MemberOrNull("beginPoint");
    const JsonValue& t = r.MemberOrNull("endPoint");
    const double ox = NumberOr(o, "x", 0.0), oy = NumberOr(o, "y", 0.0);
    // The result is the end direction minus the begin direction, in radians. Around (0, 0), a
    // begin point of (1, 0) and an end point of (0, 1) give pi/2 - 0, a quarter turn
    // counterclockwise. Only directions count, not distances. The difference is not normalised and
    // can lie beyond pi: from 170 to -170 degrees it is -340, which is the same turn as +20.
    const double angle = std::atan2(NumberOr(t, "y", 0.0) - oy, NumberOr(t, "x", 0.0) - ox) -
                         std::atan2(NumberOr(b, "y", 0.0) - oy, NumberOr(b, "x", 0.0) - ox);
    // The angle was worked out from the item alone, so it is the same for the original and for a
    // copy.
    SimElement& target = BoolOr(item, "copy", false) ? CopyOf(call, element) : element;
    RotateElement(target, ox, oy, angle);
    call.model.Touch(target.guid);
    return Succeeded();
  });
}

JsonValue DeleteElements(TapirCall& call) {
  // One execution result for the whole list: every element is deleted at once (with what it
  // hosts), or, when one of them is missing or fails, none is and the first error is answered.
  std::vector<API_Guid> doomed;
  int index = 0;
  for (const JsonValue& item : ItemsOf(call.parameters, "elements")) {
    // The index is the element's position in the list, so a fault can be set for one element in
    // the middle, and it still stops the whole command.
    if (auto injected = call.InjectedError(index++)) return FailedResult(std::move(*injected));
    JsonValue error;
    SimElement* element = ElementOf(call, item, error);
    if (element == nullptr) return FailedResult(std::move(error));
    // Only the guid is noted in this pass. Deleting here would leave the earlier elements gone
    // when a later one turns out to be missing.
    doomed.push_back(element->guid);
  }
  // Reached only when each listed element was found. An empty list gets here as well and is
  // answered as a success.
  call.model.Delete(doomed);
  return Succeeded();
}

JsonValue SetDetailsOfElements(TapirCall& call) {
  return ExecuteEach(call, "elementsWithDetails", [&call](SimElement& element, const JsonValue& item) {
    // Both indices are checked before anything changes, so a refused item leaves the element as it was.
    const JsonValue& details = item.MemberOrNull("details");
    const JsonValue* floor = details.Find("floorIndex");
    // A floorIndex that is absent or not a number skips the check and also the write further down,
    // so the element keeps its story. The cast is the same in both places, so the story checked is
    // the story stored: 1.9 becomes 1 in both.
    if (IsNumber(floor) && call.model.Story(static_cast<std::int16_t>(floor->AsNumber())) == nullptr) {
      return FailedResult(ErrorObject(TapirCode::BadParameters, "There is no story with that floorIndex."));
    }
    const JsonValue* layer = details.Find("layerIndex");
    // The same rule as for the story: the layer index must name an existing Layer attribute, or
    // the item is refused, even when its floorIndex was fine.
    if (IsNumber(layer) && call.model.Attribute("Layer", static_cast<std::int32_t>(layer->AsNumber())) == nullptr) {
      return FailedResult(ErrorObject(TapirCode::BadParameters, "There is no layer with that layerIndex."));
    }
    if (IsNumber(floor)) element.floor = static_cast<std::int16_t>(floor->AsNumber());
    if (IsNumber(layer)) element.layer = static_cast<std::int32_t>(layer->AsNumber());
    // The draw index refers to nothing in the model, so it has no check and needs no place among
    // those above.
    if (const JsonValue* draw = details.Find("drawIndex"); IsNumber(draw)) {
      element.drawIndex = static_cast<std::int32_t>(draw->AsNumber());
    }
    if (const JsonValue* specific = details.Find("typeSpecificDetails")) MergeDetails(element, *specific);
    call.model.Touch(element.guid);
    return Succeeded();
  });
}

JsonValue SetGDLParametersOfElements(TapirCall& call) {
  return ExecuteEach(call, "elementsWithGDLParameters", [&call](SimElement& element, const JsonValue& item) {
    // All of the item's parameters, or none of them.
    JsonValue parameters = element.gdlParameters;
    // The changes are applied to the copy, in order. When the first one fits and the second names
    // an unknown parameter, the return below drops the copy and the element keeps its old values.
    // Two changes to one parameter leave the later value.
    for (const JsonValue& change : ItemsOf(item, "gdlParameters")) {
      JsonValue* target = nullptr;
      for (JsonValue& p : parameters.MutableItems()) {
        const bool byName = change.Find("name") != nullptr && TextOr(change, "name", "") == TextOr(p, "name", "");
        // The fallbacks -1 and -2 differ on purpose of the comparison: a parameter without an
        // index reads as -2 and so does not match a change that asks for index -1.
        const bool byIndex = IsNumber(change.Find("index")) && NumberOr(change, "index", -1) == NumberOr(p, "index", -2);
        // The loop does not stop at a match, so when several parameters fit, the last one is the
        // target. The pointer stays valid because the list is not resized while it is in use.
        if (byName || byIndex) target = &p;
      }
      if (target == nullptr) {
        // The message names the parameter as the change did: by its name, or else by index, as in
        // #7. The cast to an integer keeps std::to_string from writing 7.000000.
        const std::string unknown =
            TextOr(change, "name", "#" + std::to_string(static_cast<long long>(NumberOr(change, "index", -1))));
        return FailedResult(ErrorObject(TapirCode::BadParameters, "The element has no GDL parameter " + unknown + "."));
      }
      target->Set("value", change.MemberOrNull("value"));
    }
    // The element is changed only here, after all changes have found their parameter.
    element.gdlParameters = std::move(parameters);
    call.model.Touch(element.guid);
    return Succeeded();
  });
}

}  // namespace

// The flag is true for each command here, as it is for the Set commands in TapirPropertyUnits,
// whose Get commands have false. A new write command needs its own row in this table to be
// offered.
std::vector<TapirCommandUnit> TapirElementWriteUnits() {
  // Both builders are static so that the lambdas in the table can use them without a capture and
  // after this function has returned. The numbers are the default width, height and sillHeight: a
  // door without sizes is 0.9 by 2.1 at sill 0, a window 1.2 by 1.2 at sill 0.9.
  static const Builder door = BuildOpeningIn(HostElemType::Door, "Door", 0.9, 2.1, 0.0);
  static const Builder window = BuildOpeningIn(HostElemType::Window, "Window", 1.2, 1.2, 0.9);
  return {
      {"CreateWalls", true, [](TapirCall& c) { return CreateEach(c, "wallsData", BuildWall); }},
      {"CreateSlabs", true, [](TapirCall& c) { return CreateEach(c, "slabsData", BuildSlab); }},
      {"CreateRoofs", true, [](TapirCall& c) { return CreateEach(c, "roofsData", BuildRoof); }},
      {"CreateColumns", true, [](TapirCall& c) { return CreateEach(c, "columnsData", BuildColumn); }},
      {"CreateBeams", true, [](TapirCall& c) { return CreateEach(c, "beamsData", BuildBeam); }},
      {"CreateDoors", true, [](TapirCall& c) { return CreateEach(c, "doorsData", door); }},
      {"CreateWindows", true, [](TapirCall& c) { return CreateEach(c, "windowsData", window); }},
      {"CreateOpenings", true, [](TapirCall& c) { return CreateEach(c, "openingsData", BuildOpening); }},
      {"CreateObjects", true, [](TapirCall& c) { return CreateEach(c, "objectsData", BuildObject); }},
      {"CreateZones", true, [](TapirCall& c) { return CreateEach(c, "zonesData", BuildZone); }},
      {"CreateMeshes", true, [](TapirCall& c) { return CreateEach(c, "meshesData", BuildMesh); }},
      {"CreateStairs", true, [](TapirCall& c) { return CreateEach(c, "stairsData", BuildStair); }},
      {"ModifyWalls", true, ModifyWalls},
      {"ModifySlabs", true, ModifySlabs},
      {"ModifyRoofs", true, ModifyRoofs},
      {"ModifyColumns", true, ModifyColumns},
      {"ModifyBeams", true, ModifyBeams},
      {"ModifyDoors", true, ModifyDoors},
      {"ModifyWindows", true, ModifyWindows},
      {"ModifyObjects", true, ModifyObjects},
      {"ModifyMeshes", true, ModifyMeshes},
      {"ModifyMorphs", true, ModifyMorphs},
      {"ModifyLamps", true, ModifyLamps},
      {"ModifyTexts", true, ModifyTexts},
      {"ModifyLabels", true, ModifyLabels},
      {"MoveElements", true, MoveElements},
      {"RotateElements", true, RotateElements},
      {"DeleteElements", true, DeleteElements},
      {"SetDetailsOfElements", true, SetDetailsOfElements},
      {"SetGDLParametersOfElements", true, SetGDLParametersOfElements},
  };
}

}  // namespace HostSim
