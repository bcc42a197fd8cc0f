// The simulated Tapir's element reads (and the selection change): lists, filters, boxes,
// details, GDL parameters, connections, groups, sub-elements and zone boundaries.

#include "HostSim/Tapir/TapirUnits.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace HostSim {
namespace {

using Korvane::JsonType;

// An element whose layer cannot be found counts as editable; only a layer that is found and locked
// stops it. A filter name not handled here lets the element through.
bool PassesFilter(const SimModel& model, const SimElement& e, std::string_view filter) {
  if (filter == "IsEditable") {
    const SimAttribute* layer = model.Attribute("Layer", e.layer);
    return layer == nullptr || !layer->locked;
  }
  if (filter == "IsVisibleByLayer") return model.OnVisibleLayer(e);
  if (filter == "IsVisibleIn3D") return SimModel::Is3DType(e.type) && model.OnVisibleLayer(e);
  if (filter == "OnActualFloor") return e.floor == model.activeStory;
  if (filter == "IsIndependent") return e.owner.IsNull();
  // The simulated project has no renovation, structure display, layouts, workspaces or
  // cropped views: everything passes those.
  return true;
}

// The filters are joined by "and", and the first that fails ends the check. With no filters every
// element passes.
bool PassesFilters(const SimModel& model, const SimElement& e, const JsonValue& parameters) {
  for (const JsonValue& filter : ItemsOf(parameters, "filters")) {
    if (!PassesFilter(model, e, filter.Text())) return false;
  }
  return true;
}

// The databases do not narrow the element list. They only add one success entry each, so three
// databases give three entries beside the same elements.
JsonValue ElementsAnswer(const std::vector<API_Guid>& guids, const JsonValue& parameters) {
  JsonValue response = JsonValue::MakeObject();
  response.Set("elements", ElementList(guids));
  if (parameters.Find("databases") != nullptr) {
    JsonValue results = JsonValue::MakeArray();
    for (std::size_t i = 0; i < ItemsOf(parameters, "databases").size(); ++i) results.Push(Succeeded());
    response.Set("executionResultForDatabases", std::move(results));
  }
  return response;
}

JsonValue GetAllElements(TapirCall& call) {
  std::vector<API_Guid> guids;
  for (const SimElement& e : call.model.elements) {
    if (PassesFilters(call.model, e, call.parameters)) guids.push_back(e.guid);
  }
  return ElementsAnswer(guids, call.parameters);
}

// A type name that cannot be resolved leaves type empty, so nothing matches and the answer is an
// empty list, not an error.
JsonValue GetElementsByType(TapirCall& call) {
  const std::optional<API_ElemTypeID> type = ElementTypeFromName(TextOr(call.parameters, "elementType", ""));
  std::vector<API_Guid> guids;
  for (const SimElement& e : call.model.elements) {
    if (type && e.type == *type && PassesFilters(call.model, e, call.parameters)) guids.push_back(e.guid);
  }
  return ElementsAnswer(guids, call.parameters);
}

// Reads the flag that SelectEach sets. The elements come in model order, not in the order they
// were selected.
JsonValue GetSelectedElements(TapirCall& call) {
  std::vector<API_Guid> guids;
  for (const SimElement& e : call.model.elements) {
    if (e.selected) guids.push_back(e.guid);
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("elements", ElementList(guids));
  return response;
}

// The existing elements an "elements" list names, in its order; the others are dropped.
std::vector<const SimElement*> Named(const TapirCall& call, const JsonValue& list) {
  // An element listed twice is returned twice. Items without a readable guid are dropped just like
  // unknown elements.
  std::vector<const SimElement*> found;
  for (const JsonValue& item : list.Items()) {
    if (auto guid = GuidOf(item.Find("elementId"))) {
      if (const SimElement* e = std::as_const(call.model).Find(*guid)) found.push_back(e);
    }
  }
  return found;
}

// For the reads whose answer has no room for a per-element error: every element must exist.
std::vector<const SimElement*> AllNamed(const TapirCall& call) {
  // The first element that cannot be read ends the whole command: its error object is turned into
  // a TapirFailure, which Execute answers with the same code and message. A caller can therefore
  // rely on one pointer per requested item, in request order.
  std::vector<const SimElement*> found;
  for (const JsonValue& item : ItemsOf(call.parameters, "elements")) {
    JsonValue error;
    const SimElement* e = ElementToRead(call, item, error);
    if (e == nullptr) {
      throw TapirFailure{static_cast<int>(error.MemberOrNull("code").AsInt64()), std::string(error.MemberOrNull("message").Text())};
    }
    found.push_back(e);
  }
  return found;
}

// Elements that are missing and elements that fail a filter both vanish from the answer, so its
// positions do not line up with the request; callers must go by guid.
JsonValue FilterElements(TapirCall& call) {
  std::vector<API_Guid> guids;
  for (const SimElement* e : Named(call, call.parameters.MemberOrNull("elements"))) {
    if (PassesFilters(call.model, *e, call.parameters)) guids.push_back(e->guid);
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("elements", ElementList(guids));
  return response;
}

JsonValue Get3DBoundingBoxes(TapirCall& call) {
  return ReadEach(call, "boundingBoxes3D", [&call](const SimElement& e) {
    const API_Box3D b = call.model.Bounds(e);
    JsonValue box = JsonValue::MakeObject();
    box.Set("xMin", JsonValue::MakeNumber(b.xMin)).Set("yMin", JsonValue::MakeNumber(b.yMin));
    box.Set("zMin", JsonValue::MakeNumber(b.zMin)).Set("xMax", JsonValue::MakeNumber(b.xMax));
    box.Set("yMax", JsonValue::MakeNumber(b.yMax)).Set("zMax", JsonValue::MakeNumber(b.zMax));
    JsonValue wrapped = JsonValue::MakeObject();
    wrapped.Set("boundingBox3D", std::move(box));
    return wrapped;
  });
}

// The entries carry no guid and can be matched only by position. That is why AllNamed must fail on
// a missing element: dropping it would shift the entries after it.
JsonValue GetDetailsOfElements(TapirCall& call) {
  JsonValue list = JsonValue::MakeArray();
  for (const SimElement* e : AllNamed(call)) {
    JsonValue entry = JsonValue::MakeObject();
    entry.Set("type", JsonValue::MakeString(ElementTypeName(e->type)));
    entry.Set("id", JsonValue::MakeString(e->idText));
    entry.Set("floorIndex", JsonValue::MakeInt(e->floor)).Set("layerIndex", JsonValue::MakeInt(e->layer));
    entry.Set("drawIndex", JsonValue::MakeInt(e->drawIndex));
    // An unsupported type is no failure of the command. Its entry keeps the common fields and
    // carries the error inside "details".
    if (DetailsDefinitionOf(e->type).empty()) {
      JsonValue unsupported = JsonValue::MakeObject();
      unsupported.Set("error", JsonValue::MakeString("Not yet supported element type"));
      entry.Set("details", std::move(unsupported));
    } else {
      entry.Set("details", e->details);
    }
    list.Push(std::move(entry));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("detailsOfElements", std::move(list));
  return response;
}

JsonValue GetGDLParametersOfElements(TapirCall& call) {
  JsonValue list = JsonValue::MakeArray();
  for (const SimElement* e : AllNamed(call)) {
    JsonValue entry = JsonValue::MakeObject();
    // An element whose stored parameters are not an array reports an empty one, so "parameters" is
    // an array in every entry.
    entry.Set("parameters", e->gdlParameters.IsArray() ? e->gdlParameters : JsonValue::MakeArray());
    list.Push(std::move(entry));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("gdlParametersOfElements", std::move(list));
  return response;
}

// Looks one step along the hosting relation in both directions. For a window in a wall, asking the
// window for walls finds its owner, and asking the wall for windows finds what it hosts. A type
// name that cannot be resolved gives an empty list for each element.
JsonValue GetConnectedElements(TapirCall& call) {
  const std::optional<API_ElemTypeID> type = ElementTypeFromName(TextOr(call.parameters, "connectedElementType", ""));
  JsonValue connected = JsonValue::MakeArray();
  for (const JsonValue& item : ItemsOf(call.parameters, "elements")) {
    JsonValue error;
    const SimElement* e = ElementToRead(call, item, error);
    // One unreadable element replaces the whole response with its error, and the lists gathered so
    // far are lost. Unlike in AllNamed nothing is thrown, so the command itself still counts as
    // carried out.
    if (e == nullptr) {
      JsonValue response = JsonValue::MakeObject();
      response.Set("error", std::move(error));
      return response;
    }
    // What an element hosts, and the element that hosts it, are connected to it.
    std::vector<API_Guid> guids;
    for (const API_Guid& hosted : call.model.HostedBy(e->guid)) {
      // The lookup result is used without a null test, which relies on HostedBy naming only
      // elements that are in the model.
      if (type && std::as_const(call.model).Find(hosted)->type == *type) guids.push_back(hosted);
    }
    const SimElement* owner = std::as_const(call.model).Find(e->owner);
    if (owner != nullptr && type && owner->type == *type) {
      guids.push_back(owner->guid);
    }
    JsonValue entry = JsonValue::MakeObject();
    entry.Set("elements", ElementList(guids));
    connected.Push(std::move(entry));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("connectedElements", std::move(connected));
  return response;
}

JsonValue GetElementsOfGroups(TapirCall& call) {
  JsonValue list = JsonValue::MakeArray();
  for (const JsonValue& item : ItemsOf(call.parameters, "groups")) {
    const std::optional<API_Guid> guid = GuidOf(item.Find("groupId"));
    const SimGroup* group = guid ? call.model.Group(*guid) : nullptr;
    // A missing group costs only its own entry; the error takes its place and the other groups are
    // still answered.
    if (group == nullptr) {
      list.Push(ErrorItem(ErrorObject(TapirCode::BadId, "There is no such group.")));
      continue;
    }
    JsonValue entry = JsonValue::MakeObject();
    entry.Set("elements", ElementList(group->members));
    list.Push(std::move(entry));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("elementsOfGroups", std::move(list));
  return response;
}

JsonValue GetSubelementsOfHierarchicalElements(TapirCall& call) {
  // The simulated elements are not built of sub-elements.
  JsonValue list = JsonValue::MakeArray();
  // The count comes from AllNamed, so a missing element still fails the command even though
  // nothing else is read from the elements. Three existing elements give three empty objects.
  for (std::size_t i = 0; i < AllNamed(call).size(); ++i) list.Push(JsonValue::MakeObject());
  JsonValue response = JsonValue::MakeObject();
  response.Set("subelements", std::move(list));
  return response;
}

// How far the point lies from the segment a-b, in the plan.
double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  // The value t tells where the point's foot falls along the segment, 0 at a and 1 at b. Clamping
  // it keeps the foot between the ends: for the point (7, 4) and the segment (0, 0) to (4, 0), t
  // is 28 / 16 = 1.75, cut to 1, and the distance is hypot(3, 4) = 5. Unclamped it would be 4, the
  // distance to the endless line. A segment of no length takes t = 0, which avoids dividing by
  // zero and measures to a.
  const double dx = bx - ax, dy = by - ay;
  const double lengthSquared = dx * dx + dy * dy;
  double t = lengthSquared > 0 ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// An unusable zone is answered with an error object as the response, not with a thrown failure.
// Otherwise the answer holds one part for each matching wall, in model order, and is an empty list
// when no wall matches.
JsonValue GetZoneBoundaries(TapirCall& call) {
  JsonValue error;
  const SimElement* zone = ElementOfTypeToRead(call, call.parameters, {HostElemType::Zone}, error, "zoneElementId");
  if (zone == nullptr) {
    JsonValue response = JsonValue::MakeObject();
    response.Set("error", std::move(error));
    return response;
  }
  // A wall of the zone's story bounds it when both its ends lie on the zone's outline.
  const std::span<const JsonValue> outline = ItemsOf(zone->details, "polygonOutline");
  // The remainder closes the outline: with four corners, the edge from corner 3 runs back to
  // corner 0. An empty outline skips the loop, so no point lies on it and no wall is found.
  auto onOutline = [&](double x, double y, double tolerance) {
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const JsonValue& a = outline[i];
      const JsonValue& b = outline[(i + 1) % outline.size()];
      if (DistanceToSegment(x, y, NumberOr(a, "x", 0), NumberOr(a, "y", 0), NumberOr(b, "x", 0), NumberOr(b, "y", 0)) <=
          tolerance) {
        return true;
      }
    }
    return false;
  };
  JsonValue boundaries = JsonValue::MakeArray();
  // The height base is the zone's own, used for all its walls, so the polygons start at the zone's
  // level whatever the walls' details say.
  const double z = NumberOr(zone->details, "zCoordinate", 0.0);
  for (const SimElement& wall : call.model.elements) {
    if (wall.type != HostElemType::Wall || wall.floor != zone->floor) continue;
    const JsonValue& beg = wall.details.MemberOrNull("begCoordinate");
    const JsonValue& end = wall.details.MemberOrNull("endCoordinate");
    // The wall's thickness is the leeway for its ends, since its line may run beside the outline
    // rather than on it. Along an edge at y = 0, a wall 0.3 thick with both ends at y = -0.2 still
    // counts, and one at y = -0.4 does not.
    const double tolerance = NumberOr(wall.details, "begThickness", 0.3);
    const double bx = NumberOr(beg, "x", 0), by = NumberOr(beg, "y", 0);
    const double ex = NumberOr(end, "x", 0), ey = NumberOr(end, "y", 0);
    // The two ends are tested separately and may lie on different edges of the outline.
    if (!onOutline(bx, by, tolerance) || !onOutline(ex, ey, tolerance)) continue;
    const double height = NumberOr(wall.details, "height", 3.0);
    JsonValue part = JsonValue::MakeObject();
    // No neighbouring zone is searched for: every part is reported as external, with a null guid
    // for the neighbour.
    part.Set("connectedElementId", GuidObject(wall.guid)).Set("isExternal", JsonValue::MakeBool(true));
    part.Set("neighbouringZoneElementId", GuidObject(API_Guid()));
    // The area is the straight length between the ends times the height, with no openings taken
    // off: a wall from (0, 0) to (4, 0) with height 3 gives 12.
    part.Set("area", JsonValue::MakeNumber(std::hypot(ex - bx, ey - by) * height));
    JsonValue polygon = JsonValue::MakeArray();
    // The corners go round the upright face, along the bottom from begin to end and back along the
    // top. Swapping the last two would make the outline cross itself.
    polygon.Push(Coordinate3D(bx, by, z));
    polygon.Push(Coordinate3D(ex, ey, z));
    polygon.Push(Coordinate3D(ex, ey, z + height));
    polygon.Push(Coordinate3D(bx, by, z + height));
    part.Set("polygonOutline", std::move(polygon));
    boundaries.Push(std::move(part));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("zoneBoundaries", std::move(boundaries));
  return response;
}

// Each item yields one result in request order, and a missing element does not stop those after
// it. Selecting an element that is already selected succeeds too.
JsonValue SelectEach(TapirCall& call, std::string_view key, bool select) {
  JsonValue results = JsonValue::MakeArray();
  for (const JsonValue& item : ItemsOf(call.parameters, key)) {
    JsonValue error;
    SimElement* e = ElementOf(call, item, error);
    if (e == nullptr) {
      results.Push(FailedResult(std::move(error)));
      continue;
    }
    e->selected = select;
    results.Push(Succeeded());
  }
  return results;
}

JsonValue ChangeSelectionOfElements(TapirCall& call) {
  JsonValue response = JsonValue::MakeObject();
  // Additions run before removals, so an element named in both lists ends up unselected, with a
  // success reported in each.
  response.Set("executionResultsOfAddToSelection", SelectEach(call, "addElementsToSelection", true));
  response.Set("executionResultsOfRemoveFromSelection", SelectEach(call, "removeElementsFromSelection", false));
  return response;
}

}  // namespace

// With the flag false, Execute calls these directly and makes no undo entry. It still compares the
// model's stamp before and after, so a unit here that moved it would mark the project as changed.
std::vector<TapirCommandUnit> TapirElementReadUnits() {
  return {
      {"GetAllElements", false, GetAllElements},
      {"GetElementsByType", false, GetElementsByType},
      {"GetSelectedElements", false, GetSelectedElements},
      {"FilterElements", false, FilterElements},
      {"Get3DBoundingBoxes", false, Get3DBoundingBoxes},
      {"GetDetailsOfElements", false, GetDetailsOfElements},
      {"GetGDLParametersOfElements", false, GetGDLParametersOfElements},
      {"GetConnectedElements", false, GetConnectedElements},
      {"GetElementsOfGroups", false, GetElementsOfGroups},
      {"GetSubelementsOfHierarchicalElements", false, GetSubelementsOfHierarchicalElements},
      {"GetZoneBoundaries", false, GetZoneBoundaries},
      // It changes only the selection, which is no undo step of the host.
      {"ChangeSelectionOfElements", false, ChangeSelectionOfElements},
  };
}

}  // namespace HostSim
