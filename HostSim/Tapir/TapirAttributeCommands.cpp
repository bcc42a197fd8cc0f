// The simulated Tapir's attribute and story commands: layers, attributes by type, stories.

#include "HostSim/Tapir/TapirUnits.h"

namespace HostSim {
namespace {

// Every item pushes exactly one entry, an id or an error, so the answer matches the request by
// position. Items take effect in turn: a name given twice in one request creates the layer first,
// then yields an error for the second item, or updates that same layer when overwriteExisting is
// true.
JsonValue CreateLayers(TapirCall& call) {
  const bool overwrite = BoolOr(call.parameters, "overwriteExisting", false);
  JsonValue ids = JsonValue::MakeArray();
  int index = 0;
  for (const JsonValue& item : ItemsOf(call.parameters, "layerDataArray")) {
    // The index moves on for every item, failed ones included, so an injected fault keeps pointing
    // at the item's position in the request.
    if (auto injected = call.InjectedError(index++)) {
      ids.Push(ErrorItem(std::move(*injected)));
      continue;
    }
    const std::string name = TextOr(item, "name", "");
    // The search starts again for each item, so no pointer into the attributes is held while a
    // later AddAttribute changes them.
    SimAttribute* layer = nullptr;
    for (SimAttribute& a : call.model.attributes) {
      if (a.type == "Layer" && a.name == name) layer = &a;
    }
    if (layer != nullptr && !overwrite) {
      ids.Push(ErrorItem(ErrorObject(TapirCode::BadParameters, "A layer named " + name + " exists already.")));
      continue;
    }
    if (layer == nullptr) {
      SimAttribute added;
      added.type = "Layer";
      added.name = name;
      layer = &call.model.AddAttribute(std::move(added));
    }
    // The layer's present values serve as defaults, so an overwrite changes only what the item
    // names: a locked layer given just isHidden stays locked.
    layer->hidden = BoolOr(item, "isHidden", layer->hidden);
    layer->locked = BoolOr(item, "isLocked", layer->locked);
    layer->wireframe = BoolOr(item, "isWireframe", layer->wireframe);
    layer->intersectionGroupNr =
        static_cast<std::int32_t>(NumberOr(item, "intersectionGroupNr", layer->intersectionGroupNr));
    JsonValue id = JsonValue::MakeObject();
    id.Set("attributeId", GuidObject(layer->guid));
    ids.Push(std::move(id));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("attributeIds", std::move(ids));
  return response;
}

JsonValue GetLayers(TapirCall& call) {
  // Without "fields" every optional field is reported.
  const JsonValue* fields = call.parameters.Find("fields");
  // An empty "fields" list differs from a missing one: it leaves only the id, index and name,
  // which are set without asking.
  auto wanted = [&](const std::string& field) {
    if (fields == nullptr) return true;
    for (const JsonValue& f : fields->Items()) {
      if (f.Text() == field) return true;
    }
    return false;
  };
  JsonValue layers = JsonValue::MakeArray();
  for (const JsonValue& item : ItemsOf(call.parameters, "attributeIds")) {
    const std::optional<API_Guid> guid = GuidOf(item.Find("attributeId"));
    const SimAttribute* a = guid ? call.model.AttributeByGuid(*guid) : nullptr;
    // The guid of another kind of attribute is answered like an unknown one, as an error in that
    // item's place.
    if (a == nullptr || a->type != "Layer") {
      layers.Push(ErrorItem(ErrorObject(TapirCode::BadId, "There is no such layer.")));
      continue;
    }
    JsonValue layer = JsonValue::MakeObject();
    layer.Set("attributeId", GuidObject(a->guid)).Set("index", JsonValue::MakeInt(a->index));
    layer.Set("name", JsonValue::MakeString(a->name));
    if (wanted("isHidden")) layer.Set("isHidden", JsonValue::MakeBool(a->hidden));
    if (wanted("isLocked")) layer.Set("isLocked", JsonValue::MakeBool(a->locked));
    if (wanted("isWireframe")) layer.Set("isWireframe", JsonValue::MakeBool(a->wireframe));
    if (wanted("intersectionGroupNr")) layer.Set("intersectionGroupNr", JsonValue::MakeInt(a->intersectionGroupNr));
    layers.Push(std::move(layer));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("layers", std::move(layers));
  return response;
}

JsonValue GetAttributesByType(TapirCall& call) {
  const std::string type = TextOr(call.parameters, "attributeType", "");
  JsonValue attributes = JsonValue::MakeArray();
  for (const SimAttribute& a : call.model.attributes) {
    // A type that no attribute has gives an empty list, not an error.
    if (a.type != type) continue;
    JsonValue header = JsonValue::MakeObject();
    header.Set("attributeId", GuidObject(a.guid)).Set("index", JsonValue::MakeInt(a.index));
    header.Set("name", JsonValue::MakeString(a.name));
    attributes.Push(std::move(header));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("attributes", std::move(attributes));
  return response;
}

JsonValue GetStories(TapirCall& call) {
  const SimModel& m = call.model;
  // Last below first means that no story has been seen yet. Stories 2, -1 and 0 give 2 to 2, then
  // -1 to 2, and 0 changes nothing. Without stories the answer keeps 0 and -1, and the loop below
  // does not run.
  std::int16_t first = 0, last = -1;
  for (const SimStory& s : m.stories) {
    if (last < first) {
      first = last = s.index;
    } else {
      first = std::min(first, s.index);
      last = std::max(last, s.index);
    }
  }
  JsonValue stories = JsonValue::MakeArray();
  // Walking the indexes rather than the stored list puts the stories in ascending order, whatever
  // order the model holds them in. An index without a story is passed over.
  for (std::int16_t index = first; index <= last; ++index) {
    const SimStory* s = m.Story(index);
    if (s == nullptr) continue;
    JsonValue story = JsonValue::MakeObject();
    story.Set("index", JsonValue::MakeInt(s->index)).Set("floorId", JsonValue::MakeInt(s->floorId));
    story.Set("dispOnSections", JsonValue::MakeBool(true)).Set("level", JsonValue::MakeNumber(s->level));
    story.Set("height", JsonValue::MakeNumber(s->height)).Set("name", JsonValue::MakeString(s->name));
    stories.Push(std::move(story));
  }
  JsonValue response = JsonValue::MakeObject();
  response.Set("firstStory", JsonValue::MakeInt(first)).Set("lastStory", JsonValue::MakeInt(last));
  response.Set("actStory", JsonValue::MakeInt(m.activeStory)).Set("skipNullFloor", JsonValue::MakeBool(false));
  response.Set("stories", std::move(stories));
  return response;
}

}  // namespace

// A unit that changes attributes needs the true flag, since that is what makes Execute run it as
// an undo step. The names must match the schemas, which are looked up by the same text.
std::vector<TapirCommandUnit> TapirAttributeUnits() {
  return {
      {"CreateLayers", true, CreateLayers},
      {"GetLayers", false, GetLayers},
      {"GetAttributesByType", false, GetAttributesByType},
      {"GetStories", false, GetStories},
  };
}

}  // namespace HostSim
