/*
 * Keeps the model's elements, attributes, stories and groups consistent while they are added,
 * stamped, deleted, compared and rolled back, and derives 3D boxes from element details. The
 * element store holds its own record of changes, while the parts outside it are copied whole into
 * record_ when a record starts. The record calls therefore work in pairs: StartRecord or
 * ResumeRecord opens both halves, StopRecord takes both out, and Revert or Differs works on what
 * was taken out. Lookups of stories, attributes, definitions and groups are linear scans that
 * answer null when nothing matches.
 */
#include "HostSim/Project/SimModel.h"

#include "HostSim/Project/SimJson.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace HostSim {
namespace {

struct TypeName {
  API_ElemTypeID type;
  const char* name;
};

// Both name lookups walk this table, so a type missing here reads as "Unknown" and cannot be found
// by name. The names also become the prefixes of the ID texts that Add makes.
constexpr TypeName kTypeNames[] = {
    {HostElemType::Wall, "Wall"},         {HostElemType::Column, "Column"},     {HostElemType::Beam, "Beam"},
    {HostElemType::Window, "Window"},     {HostElemType::Door, "Door"},         {HostElemType::Object, "Object"},
    {HostElemType::Lamp, "Lamp"},         {HostElemType::Slab, "Slab"},         {HostElemType::Roof, "Roof"},
    {HostElemType::Mesh, "Mesh"},         {HostElemType::Text, "Text"},         {HostElemType::Label, "Label"},
    {HostElemType::Zone, "Zone"},         {HostElemType::CurtainWall, "CurtainWall"},
    {HostElemType::Shell, "Shell"},       {HostElemType::Skylight, "Skylight"}, {HostElemType::Morph, "Morph"},
    {HostElemType::Stair, "Stair"},       {HostElemType::Railing, "Railing"},   {HostElemType::Opening, "Opening"},
};

// Grows a box to hold points; starts empty (min above max).
struct BoxBuilder {
  // With infinite starting bounds the first finite point sets both ends of each range.
  double minX = std::numeric_limits<double>::infinity(), minY = minX, minZ = minX;
  double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX, maxZ = maxX;

  void AddXY(double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  void AddZ(double z) {
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
  }
  // Feeds a JSON list of points into the box; a missing list adds nothing and a missing coordinate
  // counts as 0. With withZ false the height range stays untouched, so the caller has to add the
  // heights itself.
  void AddPoints(const JsonValue* points, double zBase, bool withZ) {
    if (points == nullptr) return;
    for (const JsonValue& p : points->Items()) {
      AddXY(NumberOr(p, "x", 0.0), NumberOr(p, "y", 0.0));
      if (withZ) AddZ(zBase + NumberOr(p, "z", 0.0));
    }
  }
  // Widens the plan extent only. An empty box stays empty, because infinity less a finite margin
  // is still infinity.
  void Grow(double margin) {
    minX -= margin;
    minY -= margin;
    maxX += margin;
    maxY += margin;
  }
  API_Box3D Box() const {
    // Written as a negation so that a NaN bound ends here too, along with the empty box whose
    // minimum lies above its maximum.
    if (!(minX <= maxX)) return API_Box3D{};
    API_Box3D box{minX, minY, minZ, maxX, maxY, maxZ};
    // Points without any height give a flat box at z 0 instead of infinite bounds.
    if (!(box.zMin <= box.zMax)) box.zMin = box.zMax = 0.0;
    return box;
  }
};

double StoryLevel(const SimModel& model, std::int16_t floor) {
  const SimStory* story = model.Story(floor);
  return story ? story->level : 0.0;
}

// The element comparison of SimModel's ==.
bool SameElement(const SimElement& x, const SimElement& y) {
  // The two JSON members are turned into text last, so an earlier mismatch ends the check before
  // that work is done.
  return x.guid == y.guid && x.type == y.type && x.stamp == y.stamp && x.floor == y.floor && x.layer == y.layer &&
         x.drawIndex == y.drawIndex && x.owner == y.owner && x.selected == y.selected && x.idText == y.idText &&
         x.properties == y.properties && x.classifications == y.classifications &&
         x.details.ToString() == y.details.ToString() && x.gdlParameters.ToString() == y.gdlParameters.ToString();
}

// The comparison of everything else: the stamp counter, the active story, the stories, the
// attributes by identity and visibility, the groups, and how many definitions there are.
bool SameParts(const SimModelParts& a, const SimModelParts& b) {
  // The stamp counter takes part, so an element that was merely touched already makes a
  // difference.
  if (a.lastStamp != b.lastStamp || a.activeStory != b.activeStory) return false;
  // Sizes are settled first because the loops below index both lists with the same i. Order counts
  // as well: the same attributes in another order are a difference.
  if (a.stories.size() != b.stories.size() || a.attributes.size() != b.attributes.size() ||
      a.groups.size() != b.groups.size() || a.propertyDefinitions.size() != b.propertyDefinitions.size() ||
      a.classificationSystems.size() != b.classificationSystems.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.stories.size(); ++i) {
    const SimStory& x = a.stories[i];
    const SimStory& y = b.stories[i];
    if (x.index != y.index || x.level != y.level || x.name != y.name || x.height != y.height) return false;
  }
  for (std::size_t i = 0; i < a.attributes.size(); ++i) {
    const SimAttribute& x = a.attributes[i];
    const SimAttribute& y = b.attributes[i];
    if (x.type != y.type || x.index != y.index || x.guid != y.guid || x.name != y.name || x.hidden != y.hidden ||
        x.locked != y.locked) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.groups.size(); ++i) {
    if (a.groups[i].guid != b.groups[i].guid || a.groups[i].members != b.groups[i].members) return false;
  }
  return true;
}

}  // namespace

SimElement& SimModel::Add(SimElement element) {
  // Uses elements.Find because the model's own non-const Find would enter the element into an open
  // record as changed. A guidSource has to give an unused GUID sooner or later for this loop to
  // end.
  while (element.guid.IsNull() || elements.Find(element.guid) != nullptr) {
    element.guid = guidSource ? guidSource() : API_Guid::Generate();
  }
  if (element.idText.empty()) {
    // Numbers by how many elements of the type there are, padded to three digits: a count of 2
    // walls gives WALL-003, and a count of 1233 gives WALL-1234.
    std::string number = std::to_string(elements.CountOf(element.type) + 1);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    std::string prefix = ElementTypeName(element.type);
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    element.idText = prefix + "-" + number;
  }
  // A stamp the element came with is replaced, so the addition ranks as newer than everything
  // stamped before it.
  element.stamp = NextStamp();
  return elements.Append(std::move(element));
}

bool SimModel::Touch(const API_Guid& guid) {
  SimElement* element = Find(guid);
  if (element == nullptr) return false;
  // Find has already let an open record keep the element as it was, so Revert can bring the old
  // stamp back.
  element->stamp = NextStamp();
  return true;
}

std::vector<API_Guid> SimModel::HostedBy(const API_Guid& owner) const {
  std::vector<API_Guid> hosted;
  for (const SimElement& e : elements) {
    // Elements without an owner are skipped, so asking for a null owner answers an empty list and
    // not every unhosted element.
    if (!e.owner.IsNull() && e.owner == owner) hosted.push_back(e.guid);
  }
  return hosted;
}

std::vector<API_Guid> SimModel::Delete(const std::vector<API_Guid>& guids) {
  // Gather the closure first: an owner takes every element it hosts with it. One pass finds
  // what each element hosts, so a large delete stays linear.
  std::unordered_map<API_Guid, std::vector<API_Guid>, GuidHash> hostedBy;
  for (const SimElement& e : elements) {
    if (!e.owner.IsNull()) hostedBy[e.owner].push_back(e.guid);
  }
  std::vector<API_Guid> pending = guids;
  GuidSet gone;
  while (!pending.empty()) {
    const API_Guid guid = pending.back();
    pending.pop_back();
    // Unknown GUIDs drop out here, and one already gathered is not expanded again, so duplicates
    // in the request and loops of ownership both come to an end. For a wall hosting a door and a
    // window, the wall is popped, its two hosted elements are pushed, and gone ends with three
    // GUIDs.
    if (elements.Find(guid) == nullptr || !gone.insert(guid).second) continue;
    if (auto it = hostedBy.find(guid); it != hostedBy.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  std::vector<API_Guid> removed;
  // Walking the store and not the set gives the answer in listing order. This has to come before
  // Remove, while the elements are still there.
  for (const SimElement& e : elements) {
    if (gone.count(e.guid) != 0) removed.push_back(e.guid);
  }
  for (const API_Guid& guid : removed) {
    // Only a GUID that was not in the deleted set yet goes into the record, so Revert erases just
    // those and leaves earlier deletions marked.
    if (deleted.insert(guid).second && record_) record_->newlyDeleted.push_back(guid);
  }
  elements.Remove(gone);
  // Groups lose their deleted members but stay in the model, even when no member is left.
  for (SimGroup& group : groups) {
    group.members.erase(std::remove_if(group.members.begin(), group.members.end(),
                                       [&](const API_Guid& g) { return gone.count(g) != 0; }),
                        group.members.end());
  }
  return removed;
}

void SimModel::StartRecord() {
  elements.StartRecord();
  // The cast copies just the SimModelParts slice. The store records the elements, and Delete notes
  // newly deleted GUIDs one by one.
  record_ = PartsRecord{static_cast<const SimModelParts&>(*this), {}};
}

SimModelChanges SimModel::StopRecord() {
  SimModelChanges changes;
  changes.elements = elements.StopRecord();
  if (record_) {
    changes.parts = std::move(record_->parts);
    changes.newlyDeleted = std::move(record_->newlyDeleted);
  } else {
    // Without an open record the present parts stand in for the earlier ones, so comparing or
    // reverting straight away finds nothing to change in them.
    changes.parts = *this;
  }
  record_.reset();
  return changes;
}

void SimModel::ResumeRecord(SimModelChanges changes) {
  // Takes back what StopRecord answered, so later changes join the same record and its starting
  // point stays the older one.
  elements.ResumeRecord(std::move(changes.elements));
  record_ = PartsRecord{std::move(changes.parts), std::move(changes.newlyDeleted)};
}

// Each set of changes holds the state from before its own record, so several have to be reverted
// newest first. The parts come back whole, lastStamp included; a caller that needs the counter to
// keep growing must save it beforehand, as SimProject::Undo does.
void SimModel::Revert(SimModelChanges changes) {
  elements.Revert(std::move(changes.elements));
  static_cast<SimModelParts&>(*this) = std::move(changes.parts);
  for (const API_Guid& guid : changes.newlyDeleted) deleted.erase(guid);
}

const SimStory* SimModel::Story(std::int16_t index) const {
  for (const SimStory& s : stories) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

SimAttribute* SimModel::Attribute(const std::string& type, std::int32_t index) {
  for (SimAttribute& a : attributes) {
    if (a.type == type && a.index == index) return &a;
  }
  return nullptr;
}

const SimAttribute* SimModel::Attribute(const std::string& type, std::int32_t index) const {
  // The non-const overload only searches, so casting const away modifies nothing, and the result
  // is handed out as const again.
  return const_cast<SimModel*>(this)->Attribute(type, index);
}

SimAttribute* SimModel::AttributeByGuid(const API_Guid& guid) {
  for (SimAttribute& a : attributes) {
    if (a.guid == guid) return &a;
  }
  return nullptr;
}

const SimAttribute* SimModel::AttributeByGuid(const API_Guid& guid) const {
  return const_cast<SimModel*>(this)->AttributeByGuid(guid);
}

const SimAttribute* SimModel::AttributeByName(const std::string& type, const std::string& name) const {
  for (const SimAttribute& a : attributes) {
    if (a.type == type && a.name == name) return &a;
  }
  return nullptr;
}

SimAttribute& SimModel::AddAttribute(SimAttribute attribute) {
  // The next index is one past the highest of the same type, and gaps are not filled: layers 1 and
  // 4 make the new one 5, while the first of a type gets 1. An index the caller set is
  // overwritten.
  std::int32_t next = 1;
  for (const SimAttribute& a : attributes) {
    if (a.type == attribute.type) next = std::max(next, a.index + 1);
  }
  attribute.index = next;
  if (attribute.guid.IsNull()) attribute.guid = API_Guid::Generate();
  // push_back may move the whole vector, so pointers and references to attributes obtained before
  // this call must not be used after it.
  attributes.push_back(std::move(attribute));
  return attributes.back();
}

const SimPropertyDefinition* SimModel::PropertyDefinition(const API_Guid& guid) const {
  for (const SimPropertyDefinition& p : propertyDefinitions) {
    if (p.guid == guid) return &p;
  }
  return nullptr;
}

const SimClassificationSystem* SimModel::ClassificationSystem(const API_Guid& guid) const {
  for (const SimClassificationSystem& s : classificationSystems) {
    if (s.guid == guid) return &s;
  }
  return nullptr;
}

const SimGroup* SimModel::Group(const API_Guid& guid) const {
  for (const SimGroup& g : groups) {
    if (g.guid == guid) return &g;
  }
  return nullptr;
}

bool SimModel::Is3DType(API_ElemTypeID type) {
  // Rules out just these two types; a type that the name table does not hold counts as 3D.
  return type != HostElemType::Text && type != HostElemType::Label;
}

bool SimModel::OnVisibleLayer(const SimElement& element) const {
  const SimAttribute* layer = Attribute("Layer", element.layer);
  // A layer index with no attribute behind it counts as visible.
  return layer == nullptr || !layer->hidden;
}

// The cases feed plan points and heights into the builder, with defaults for missing details. Plan
// points are essential: a case that ends up with heights alone, such as a slab without an outline,
// answers the default box. Where a case reads zCoordinate, that value replaces the height derived
// from the story.
API_Box3D SimModel::Bounds(const SimElement& element) const {
  const JsonValue& d = element.details;
  const double storyZ = StoryLevel(*this, element.floor);
  BoxBuilder b;
  switch (element.type) {
    case HostElemType::Wall: {
      b.AddPoints(d.Find("polygonOutline"), 0.0, false);
      const JsonValue& beg = d.MemberOrNull("begCoordinate");
      const JsonValue& end = d.MemberOrNull("endCoordinate");
      b.AddXY(NumberOr(beg, "x", 0.0), NumberOr(beg, "y", 0.0));
      b.AddXY(NumberOr(end, "x", 0.0), NumberOr(end, "y", 0.0));
      // The margin of half the thickness goes on all four sides, the wall's ends included. A wall
      // from (0, 0) to (4, 0) with thickness 0.3 gives x from -0.15 to 4.15 and y from -0.15 to
      // 0.15.
      b.Grow(NumberOr(d, "begThickness", 0.3) / 2.0);
      const double z = NumberOr(d, "zCoordinate", storyZ) + NumberOr(d, "bottomOffset", 0.0);
      b.AddZ(z);
      b.AddZ(z + NumberOr(d, "height", 3.0));
      break;
    }
    case HostElemType::Column: {
      const JsonValue& o = d.MemberOrNull("origin");
      const double w = NumberOr(d, "width", 0.3) / 2.0, dep = NumberOr(d, "depth", 0.3) / 2.0;
      b.AddXY(NumberOr(o, "x", 0.0) - w, NumberOr(o, "y", 0.0) - dep);
      b.AddXY(NumberOr(o, "x", 0.0) + w, NumberOr(o, "y", 0.0) + dep);
      const double z = NumberOr(d, "zCoordinate", storyZ) + NumberOr(d, "bottomOffset", 0.0);
      b.AddZ(z);
      b.AddZ(z + NumberOr(d, "height", 3.0));
      break;
    }
    case HostElemType::Beam: {
      const JsonValue& beg = d.MemberOrNull("begCoordinate");
      const JsonValue& end = d.MemberOrNull("endCoordinate");
      b.AddXY(NumberOr(beg, "x", 0.0), NumberOr(beg, "y", 0.0));
      b.AddXY(NumberOr(end, "x", 0.0), NumberOr(end, "y", 0.0));
      b.Grow(NumberOr(d, "width", 0.2) / 2.0);
      // The reference height is the beam's top, so zCoordinate 3 and height 0.4 give z from 2.6 to
      // 3.
      const double top = NumberOr(d, "zCoordinate", storyZ);
      b.AddZ(top - NumberOr(d, "height", 0.4));
      b.AddZ(top);
      break;
    }
    case HostElemType::Window:
    case HostElemType::Door:
    case HostElemType::Skylight: {
      const SimElement* owner = Find(element.owner);
      // An opening takes its position from its owner; without one the builder stays empty and the
      // default box comes out.
      if (owner == nullptr) break;
      const JsonValue& od = owner->details;
      if (owner->type != HostElemType::Wall) {
        // In a roof or slab: a box of the opening's size at the middle of its owner.
        const API_Box3D around = Bounds(*owner);
        const double cx = (around.xMin + around.xMax) / 2.0, cy = (around.yMin + around.yMax) / 2.0;
        // The width serves both plan directions, and the height is measured down from the owner's
        // top.
        const double half = NumberOr(d, "width", 1.0) / 2.0;
        b.AddXY(cx - half, cy - half);
        b.AddXY(cx + half, cy + half);
        b.AddZ(around.zMax - NumberOr(d, "height", 1.0));
        b.AddZ(around.zMax);
        break;
      }
      const JsonValue& beg = od.MemberOrNull("begCoordinate");
      const JsonValue& end = od.MemberOrNull("endCoordinate");
      const double bx = NumberOr(beg, "x", 0.0), by = NumberOr(beg, "y", 0.0);
      const double dx = NumberOr(end, "x", 0.0) - bx, dy = NumberOr(end, "y", 0.0) - by;
      const double length = std::hypot(dx, dy);
      // A wall of zero length has no direction, so the x axis stands in and the division by zero
      // is avoided.
      const double ux = length > 0 ? dx / length : 1.0, uy = length > 0 ? dy / length : 0.0;
      const double centre = NumberOr(d, "centerOffset", 0.0), half = NumberOr(d, "width", 1.0) / 2.0;
      // Measured along the wall from its start: on a wall from (0, 0) to (4, 0), centre 2 and
      // width 1 give x from 1.5 to 2.5. Growing by half of a 0.3 thickness then makes that 1.35 to
      // 2.65, since the margin applies along the wall too.
      b.AddXY(bx + ux * (centre - half), by + uy * (centre - half));
      b.AddXY(bx + ux * (centre + half), by + uy * (centre + half));
      b.Grow(NumberOr(od, "begThickness", 0.3) / 2.0);
      const double z = NumberOr(od, "zCoordinate", storyZ) + NumberOr(d, "sillHeight", 0.0);
      b.AddZ(z);
      b.AddZ(z + NumberOr(d, "height", 1.0));
      break;
    }
    case HostElemType::Object:
    case HostElemType::Lamp: {
      const JsonValue& o = d.MemberOrNull("origin");
      const JsonValue& size = d.MemberOrNull("dimensions");
      // The origin is a corner from which the dimensions extend, and its z counts from the story's
      // level.
      const double x = NumberOr(o, "x", 0.0), y = NumberOr(o, "y", 0.0), z = NumberOr(o, "z", 0.0) + storyZ;
      b.AddXY(x, y);
      b.AddXY(x + NumberOr(size, "x", 0.5), y + NumberOr(size, "y", 0.5));
      b.AddZ(z);
      b.AddZ(z + NumberOr(size, "z", 0.5));
      break;
    }
    case HostElemType::Slab: {
      b.AddPoints(d.Find("polygonOutline"), 0.0, false);
      // The level is the slab's top face: a story at 3 with no further details gives z from 2.8 to
      // 3.
      const double level = NumberOr(d, "zCoordinate", storyZ + NumberOr(d, "level", 0.0));
      b.AddZ(level - NumberOr(d, "thickness", 0.2));
      b.AddZ(level);
      break;
    }
    case HostElemType::Roof: {
      b.AddPoints(d.Find("polygonOutline"), 0.0, false);
      const double level = storyZ + NumberOr(d, "level", 0.0);
      // Half the shorter side is the run of the slope, so a 10 by 6 outline at an angle of pi/4
      // radians rises 3. An empty outline makes the span infinite, and a zero angle times infinity
      // would be NaN, so such a span counts as 0.
      const double span = std::min(b.maxX - b.minX, b.maxY - b.minY) / 2.0;
      const double rise = std::tan(NumberOr(d, "angle", 0.0)) * (std::isfinite(span) ? span : 0.0);
      b.AddZ(level);
      b.AddZ(level + NumberOr(d, "thickness", 0.3) + std::max(rise, 0.0));
      break;
    }
    case HostElemType::Mesh:
      // Heights come from the points themselves, each added to the mesh's level, so no separate
      // AddZ is needed.
      b.AddPoints(d.Find("polygonCoordinates"), storyZ + NumberOr(d, "level", 0.0), true);
      break;
    case HostElemType::Zone: {
      b.AddPoints(d.Find("polygonOutline"), 0.0, false);
      const double z = NumberOr(d, "zCoordinate", storyZ);
      const SimStory* story = Story(element.floor);
      b.AddZ(z);
      // A zone reaches up by its story's height, or by 3 metres when the story is unknown.
      b.AddZ(z + (story ? story->height : 3.0));
      break;
    }
    case HostElemType::Morph: {
      const JsonValue& o = d.MemberOrNull("origin");
      // The origin's z is taken as it stands, with no story level added; the vertices are offsets
      // from this origin.
      const double x = NumberOr(o, "x", 0.0), y = NumberOr(o, "y", 0.0), z = NumberOr(o, "z", 0.0);
      const JsonValue* vertices = d.MemberOrNull("body").Find("vertices");
      if (vertices != nullptr && !vertices->Items().empty()) {
        for (const JsonValue& v : vertices->Items()) {
          b.AddXY(x + NumberOr(v, "x", 0.0), y + NumberOr(v, "y", 0.0));
          b.AddZ(z + NumberOr(v, "z", 0.0));
        }
      } else {
        // Without vertices, this one point gives a box of zero size at the origin and keeps the
        // builder from staying empty.
        b.AddXY(x, y);
        b.AddZ(z);
      }
      break;
    }
    case HostElemType::Stair: {
      b.AddPoints(d.Find("baseLinePoints"), 0.0, false);
      b.Grow(NumberOr(d, "flightWidth", 1.0) / 2.0);
      const double z = NumberOr(d, "zCoordinate", storyZ);
      b.AddZ(z);
      b.AddZ(z + NumberOr(d, "totalHeight", 3.0));
      break;
    }
    case HostElemType::Opening: {
      const JsonValue& p = d.MemberOrNull("basePoint");
      // The base point is the middle in plan and the bottom in height, and the story's level plays
      // no part.
      const double x = NumberOr(p, "x", 0.0), y = NumberOr(p, "y", 0.0), z = NumberOr(p, "z", 0.0);
      const double half = NumberOr(d, "width", 1.0) / 2.0;
      b.AddXY(x - half, y - half);
      b.AddXY(x + half, y + half);
      b.AddZ(z);
      b.AddZ(z + NumberOr(d, "height", 1.0));
      break;
    }
    default: {
      const JsonValue& p = d.MemberOrNull("position");
      // Types without a case of their own shrink to a single point at the story's level, or at
      // plan position (0, 0) when they have no position.
      b.AddXY(NumberOr(p, "x", 0.0), NumberOr(p, "y", 0.0));
      b.AddZ(storyZ);
      break;
    }
  }
  return b.Box();
}

bool SimModel::Differs(const SimModelChanges& changes) const {
  // SameElement goes to the store as its test, so this answer and == judge elements by the same
  // rule.
  return !SameParts(changes.parts, *this) || elements.Differs(changes.elements, SameElement);
}

bool operator==(const SimModel& a, const SimModel& b) {
  // Equal sizes keep the indexing below in range. Elements are compared position by position, so
  // listing order counts.
  if (a.elements.size() != b.elements.size() || !SameParts(a, b)) return false;
  for (std::size_t i = 0; i < a.elements.size(); ++i) {
    if (!SameElement(a.elements[i], b.elements[i])) return false;
  }
  return true;
}

std::string ElementTypeName(API_ElemTypeID type) {
  for (const TypeName& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return "Unknown";
}

std::optional<API_ElemTypeID> ElementTypeFromName(const std::string& name) {
  for (const TypeName& t : kTypeNames) {
    // The match is exact, case included. "Unknown" is not in the table, so it does not turn back
    // into a type.
    if (name == t.name) return t.type;
  }
  return std::nullopt;
}

}  // namespace HostSim
