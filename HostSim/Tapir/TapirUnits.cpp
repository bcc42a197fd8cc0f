/*
 * Supplies the steps that command handlers share: turning an item's id into an element, running a
 * callback per item, and editing an element's stored JSON details. The loops add one answer entry
 * per item in input order, so a bad item becomes an error entry and the items after it still run.
 * Lookups go through the const model first, and the mutable one is asked only for an element that
 * passed the checks. Moves and rotations walk the details tree in place and find coordinates by
 * their shape, not by a list of known keys.
 */
#include "HostSim/Tapir/TapirUnits.h"

#include "HostSim/Tapir/TapirSchemas.h"

#include <cmath>
#include <utility>

namespace HostSim {

using Korvane::JsonType;

JsonValue Succeeded() {
  JsonValue r = JsonValue::MakeObject();
  r.Set("success", JsonValue::MakeBool(true));
  return r;
}

JsonValue FailedResult(JsonValue error) {
  JsonValue r = JsonValue::MakeObject();
  r.Set("success", JsonValue::MakeBool(false));
  r.Set("error", std::move(error));
  return r;
}

JsonValue ElementIdItem(const API_Guid& guid) {
  JsonValue item = JsonValue::MakeObject();
  item.Set("elementId", GuidObject(guid));
  return item;
}

// Carries no "success" member, unlike FailedResult: ReadEach puts this into its list, while
// ExecuteEach uses FailedResult.
JsonValue ErrorItem(JsonValue error) {
  JsonValue item = JsonValue::MakeObject();
  item.Set("error", std::move(error));
  return item;
}

// Keeps the order of the guids and any duplicates, and gives an empty array for an empty vector.
JsonValue ElementList(const std::vector<API_Guid>& guids) {
  JsonValue list = JsonValue::MakeArray();
  for (const API_Guid& guid : guids) list.Push(ElementIdItem(guid));
  return list;
}

JsonValue ExecutionResults(JsonValue results) {
  JsonValue r = JsonValue::MakeObject();
  r.Set("executionResults", std::move(results));
  return r;
}

// The span is a view and owns nothing, so parameters must outlive its use.
std::span<const JsonValue> ItemsOf(const JsonValue& parameters, std::string_view key) {
  return parameters.MemberOrNull(key).Items();
}

const SimElement* ElementToRead(const TapirCall& call, const JsonValue& item, JsonValue& error, std::string_view key) {
  const std::optional<API_Guid> guid = GuidOf(item.Find(key));
  if (!guid) {
    error = ErrorObject(TapirCode::BadParameters, "The element id is missing or not a GUID.");
    return nullptr;
  }
  // as_const selects the const overload of Find, which keeps a plain read away from the overload
  // that ElementOf uses for changes.
  const SimElement* element = std::as_const(call.model).Find(*guid);
  if (element == nullptr) {
    error = ErrorObject(TapirCode::BadId, "The element " + GuidText(*guid) + " does not exist.");
  }
  return element;
}

SimElement* ElementOf(TapirCall& call, const JsonValue& item, JsonValue& error, std::string_view key) {
  const SimElement* element = ElementToRead(call, item, error, key);
  // The second lookup repeats the search by guid, this time through the mutable overload. An item
  // that fails the first lookup never gets this far, so it cannot count as a change.
  return element != nullptr ? call.model.Find(element->guid) : nullptr;
}

// types must not be empty, because the message takes types.front(). With several types the message
// names only the first, although a match with any of them is accepted.
const SimElement* ElementOfTypeToRead(const TapirCall& call, const JsonValue& item,
                                      const std::vector<API_ElemTypeID>& types, JsonValue& error, std::string_view key) {
  const SimElement* element = ElementToRead(call, item, error, key);
  if (element == nullptr) return nullptr;
  for (API_ElemTypeID type : types) {
    if (element->type == type) return element;
  }
  error = ErrorObject(TapirCode::BadParameters, "The element " + GuidText(element->guid) + " is a " +
                                                    ElementTypeName(element->type) + ", not a " +
                                                    ElementTypeName(types.front()) + ".");
  return nullptr;
}

SimElement* ElementOfType(TapirCall& call, const JsonValue& item, const std::vector<API_ElemTypeID>& types,
                          JsonValue& error, std::string_view key) {
  const SimElement* element = ElementOfTypeToRead(call, item, types, error, key);
  // The mutable lookup waits until the type has matched, so an element of the wrong type is
  // reported without being opened for a change.
  return element != nullptr ? call.model.Find(element->guid) : nullptr;
}

JsonValue ExecuteEach(TapirCall& call, std::string_view key, const ElementStep& step,
                      const std::vector<API_ElemTypeID>& types) {
  JsonValue results = JsonValue::MakeArray();
  int index = 0;
  for (const JsonValue& item : ItemsOf(call.parameters, key)) {
    // index advances for each item, whether or not an error is injected, so it equals the item's
    // position in the list. With three items and an injected error at 1, the step can still run
    // for 0 and 2, and the failure is the second of three results.
    if (auto injected = call.InjectedError(index++)) {
      results.Push(FailedResult(std::move(*injected)));
      continue;
    }
    JsonValue error;
    // An empty types list means any type is accepted. It has to be told apart here because
    // ElementOfType needs at least one type.
    SimElement* element = types.empty() ? ElementOf(call, item, error) : ElementOfType(call, item, types, error);
    results.Push(element != nullptr ? step(*element, item) : FailedResult(std::move(error)));
  }
  return ExecutionResults(std::move(results));
}

JsonValue ReadEach(TapirCall& call, std::string_view answerKey, const ElementRead& read) {
  JsonValue list = JsonValue::MakeArray();
  for (const JsonValue& item : ItemsOf(call.parameters, "elements")) {
    JsonValue error;
    const SimElement* element = ElementToRead(call, item, error);
    list.Push(element != nullptr ? read(*element) : ErrorItem(std::move(error)));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set(std::string(answerKey), std::move(list));
  return response;
}

// Gives nullopt when a floorIndex is present but unusable, so callers can tell that from an absent
// one, which falls back to the active story.
std::optional<std::int16_t> StoryOf(const SimModel& model, const JsonValue& item) {
  const JsonValue* floor = item.Find("floorIndex");
  if (floor == nullptr) return model.activeStory;
  // Comparing with the rounded-down value rejects fractions before the cast would cut them off:
  // 1.5 becomes 1 and differs, while 2.0 stays equal and goes on to the story lookup.
  if (!IsNumber(floor) || std::floor(floor->AsNumber()) != floor->AsNumber()) return std::nullopt;
  const auto index = static_cast<std::int16_t>(floor->AsNumber());
  if (model.Story(index) == nullptr) return std::nullopt;
  return index;
}

// An unknown story gives 0.0, which a caller cannot tell from a story at level 0.
double StoryLevelOf(const SimModel& model, std::int16_t floor) {
  const SimStory* story = model.Story(floor);
  return story ? story->level : 0.0;
}

std::string DetailsDefinitionOf(API_ElemTypeID type) {
  switch (type) {
    case HostElemType::Wall:
      return "WallDetails";
    case HostElemType::Column:
      return "ColumnDetails";
    case HostElemType::Beam:
      return "BeamDetails";
    case HostElemType::Window:
    case HostElemType::Door:
    case HostElemType::Skylight:
      return "WindowDoorDetails";
    case HostElemType::Object:
    case HostElemType::Lamp:
      return "ObjectDetails";
    case HostElemType::Slab:
      return "SlabDetails";
    case HostElemType::Mesh:
      return "MeshDetails";
    case HostElemType::Zone:
      return "ZoneDetails";
    case HostElemType::Morph:
      return "MorphDetails";
    case HostElemType::Label:
      return "LabelDetails";
    default:
      // MergeDetails reads the empty name as "do not filter", so a type that falls through to here
      // accepts all keys.
      return "";
  }
}

void MergeDetails(SimElement& element, const JsonValue& item, const std::map<std::string, std::string>& renames) {
  const std::string definition = DetailsDefinitionOf(element.type);
  const JsonValue* known = nullptr;
  // known points into the definitions of the Published() object, which lives until the program
  // ends. If the definition has no "properties", known stays null and the filter below drops each
  // member.
  if (!definition.empty()) known = TapirSchemas::Published().Definitions().MemberOrNull(definition).Find("properties");
  for (const Korvane::JsonMember& member : item.Members()) {
    if (member.Key() == "elementId") continue;
    const std::string name(member.Key());
    auto renamed = renames.find(name);
    const std::string key = renamed == renames.end() ? name : renamed->second;
    // A rename to an empty string drops the member: with {"floorIndex", ""} in renames, floorIndex
    // is not copied into the details.
    if (key.empty()) continue;
    // The filter sees the key after renaming, so a rename must lead to a name that the details
    // schema lists.
    if (!definition.empty() && (known == nullptr || known->Find(key) == nullptr)) continue;
    element.details.Set(key, member.Value());
  }
}

namespace {

// Plan coordinates live under these keys; "dimensions" and direction vectors are sizes.
bool IsPlace(std::string_view key) {
  return key != "dimensions" && key != "xAxis" && key != "yAxis" && key != "zAxis" && key != "body";
}

// "z" is not required, so plan points and space points both count.
bool IsCoordinate(const JsonValue& v) {
  return v.IsObject() && IsNumber(v.Find("x")) && IsNumber(v.Find("y"));
}

// Stops at the first coordinate on each path and does not look inside it. In
// {"begCoordinate":{"x":1,"y":2},"dimensions":{"x":3,"y":4}} edit runs once, for begCoordinate,
// because the key test cuts off the whole branch under "dimensions".
template <typename Edit>
void EachCoordinate(JsonValue& value, const Edit& edit) {
  if (IsCoordinate(value)) {
    edit(value);
    return;
  }
  if (value.IsArray()) {
    for (JsonValue& item : value.MutableItems()) EachCoordinate(item, edit);
  } else if (value.IsObject()) {
    for (Korvane::JsonMember& member : value.MutableMembers()) {
      if (IsPlace(member.Key())) EachCoordinate(member.Value(), edit);
    }
  }
}

}  // namespace

void MoveElement(SimElement& element, double dx, double dy, double dz) {
  EachCoordinate(element.details, [&](JsonValue& c) {
    c.Set("x", JsonValue::MakeNumber(c.Find("x")->AsNumber() + dx));
    c.Set("y", JsonValue::MakeNumber(c.Find("y")->AsNumber() + dy));
    if (const JsonValue* z = c.Find("z"); IsNumber(z) && dz != 0.0) c.Set("z", JsonValue::MakeNumber(z->AsNumber() + dz));
  });
  if (dz != 0.0) {
    // These heights are bare numbers, not objects with x and y, so the walk above does not reach
    // them. With dz 3, a zCoordinate of 0.5 becomes 3.5.
    for (const char* key : {"zCoordinate", "level"}) {
      if (const JsonValue* z = element.details.Find(key); IsNumber(z)) {
        element.details.Set(key, JsonValue::MakeNumber(z->AsNumber() + dz));
      }
    }
  }
}

void RotateElement(SimElement& element, double ox, double oy, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  EachCoordinate(element.details, [&](JsonValue& p) {
    // Both values are read before either is written; otherwise the new y would be computed from
    // the already rotated x. A quarter turn about (1, 0) takes (2, 0) to an offset of (1, 0) and
    // then to (1, 1), up to rounding.
    const double x = p.Find("x")->AsNumber() - ox, y = p.Find("y")->AsNumber() - oy;
    p.Set("x", JsonValue::MakeNumber(ox + x * c - y * s));
    p.Set("y", JsonValue::MakeNumber(oy + x * s + y * c));
  });
  // Stored angles turn with the points. The sum is not wrapped to a full turn, and a missing key
  // is not created.
  for (const char* key : {"angle", "axisRotationAngle", "stampAngle"}) {
    if (const JsonValue* a = element.details.Find(key); IsNumber(a)) {
      element.details.Set(key, JsonValue::MakeNumber(a->AsNumber() + angle));
    }
  }
}

JsonValue LibPart(const std::string& name) {
  JsonValue part = JsonValue::MakeObject();
  part.Set("name", JsonValue::MakeString(name));
  // The simulated library has no real parts: every part has the null identifier.
  part.Set("parentUnID", GuidObject(API_Guid()));
  part.Set("ownUnID", GuidObject(API_Guid()));
  return part;
}

JsonValue GdlParameter(const std::string& name, const std::string& displayName, int index, const std::string& type,
                       JsonValue value) {
  JsonValue p = JsonValue::MakeObject();
  p.Set("name", JsonValue::MakeString(name)).Set("displayName", JsonValue::MakeString(displayName));
  p.Set("index", JsonValue::MakeInt(index)).Set("type", JsonValue::MakeString(type));
  p.Set("value", std::move(value)).Set("isLocked", JsonValue::MakeBool(false)).Set("flags", JsonValue::MakeArray());
  return p;
}

}  // namespace HostSim
