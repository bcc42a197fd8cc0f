// The simulated Tapir's property and classification commands. Writing a value or a
// classification changes the project but no element's stamp.

#include "Foundation/GuidText.h"
#include "HostSim/Tapir/TapirUnits.h"

namespace HostSim {
namespace {

JsonValue SetPropertyValuesOfElements(TapirCall& call) {
  return ExecuteEach(call, "elementPropertyValues", [&call](SimElement& element, const JsonValue& item) {
    // Both a missing id and an id without a definition are refused before the write, so the
    // element's values hold only keys of properties that existed at that time.
    const std::optional<API_Guid> property = GuidOf(item.Find("propertyId"));
    if (!property || call.model.PropertyDefinition(*property) == nullptr) {
      return FailedResult(ErrorObject(TapirCode::BadId, "There is no such property."));
    }
    // The value is kept as text under the text form of the guid. The read below builds its key in
    // the same way, so the two must change together.
    element.properties[GuidText(*property)] = TextOr(item.MemberOrNull("propertyValue"), "value", "");
    return Succeeded();
  });
}

JsonValue GetPropertyValuesOfElements(TapirCall& call) {
  return ReadEach(call, "propertyValuesForElements", [&call](const SimElement& e) {
    JsonValue values = JsonValue::MakeArray();
    for (const JsonValue& p : ItemsOf(call.parameters, "properties")) {
      const std::optional<API_Guid> guid = GuidOf(p.Find("propertyId"));
      const SimPropertyDefinition* definition = guid ? call.model.PropertyDefinition(*guid) : nullptr;
      // An unknown property puts an error in its own place and the loop goes on, so entry n
      // answers property n. Three properties with an unknown second one give a value, an error and
      // a value.
      if (definition == nullptr) {
        values.Push(ErrorItem(ErrorObject(TapirCode::BadId, "There is no such property.")));
        continue;
      }
      auto stored = e.properties.find(GuidText(definition->guid));
      JsonValue value = JsonValue::MakeObject();
      // An element without a value of its own answers the definition's default. The default is not
      // stored by reading it, so a default changed later shows up in the next answer.
      value.Set("value", JsonValue::MakeString(stored != e.properties.end() ? stored->second
                                                                            : definition->defaultValue));
      JsonValue wrapped = JsonValue::MakeObject();
      wrapped.Set("propertyValue", std::move(value));
      values.Push(std::move(wrapped));
    }
    JsonValue entry = JsonValue::MakeObject();
    entry.Set("propertyValues", std::move(values));
    return entry;
  });
}

JsonValue SetClassificationsOfElements(TapirCall& call) {
  return ExecuteEach(call, "elementClassifications", [&call](SimElement& element, const JsonValue& item) {
    // Both ids sit together inside classificationId, and the system is settled first because the
    // item is then looked up in it.
    const JsonValue& id = item.MemberOrNull("classificationId");
    const std::optional<API_Guid> systemGuid = GuidOf(id.Find("classificationSystemId"));
    const SimClassificationSystem* system = systemGuid ? call.model.ClassificationSystem(*systemGuid) : nullptr;
    if (system == nullptr) {
      return FailedResult(ErrorObject(TapirCode::BadId, "There is no such classification system."));
    }
    const std::string key = GuidText(system->guid);
    const std::optional<API_Guid> itemGuid = GuidOf(id.Find("classificationItemId"));
    if (!itemGuid) {
      element.classifications.erase(key);  // no item: the element becomes unclassified in the system
      return Succeeded();
    }
    bool known = false;
    // Only the items of this system are searched, so an item that belongs to another system is
    // refused, and the element keeps the classification it had.
    for (const SimClassificationItem& i : system->items) known = known || i.guid == *itemGuid;
    if (!known) return FailedResult(ErrorObject(TapirCode::BadId, "The system has no such classification item."));
    // There is one entry for each system, so a new item replaces the old one and leaves the other
    // systems alone.
    element.classifications[key] = GuidText(*itemGuid);
    return Succeeded();
  });
}

JsonValue GetClassificationsOfElements(TapirCall& call) {
  return ReadEach(call, "elementClassifications", [&call](const SimElement& e) {
    JsonValue ids = JsonValue::MakeArray();
    for (const JsonValue& s : ItemsOf(call.parameters, "classificationSystemIds")) {
      const std::optional<API_Guid> guid = GuidOf(s.Find("classificationSystemId"));
      const SimClassificationSystem* system = guid ? call.model.ClassificationSystem(*guid) : nullptr;
      // As with property values, an unknown system is answered by an error in its own place, which
      // keeps the answers in the order of the request.
      if (system == nullptr) {
        ids.Push(ErrorItem(ErrorObject(TapirCode::BadId, "There is no such classification system.")));
        continue;
      }
      JsonValue classification = JsonValue::MakeObject();
      classification.Set("classificationSystemId", GuidObject(system->guid));
      auto stored = e.classifications.find(GuidText(system->guid));
      API_Guid itemGuid;
      // The item id is set only when one is stored and its text parses. For an unclassified
      // element the answer holds the system's id alone, and that absence is how a caller can tell.
      if (stored != e.classifications.end() && Korvane::ParseGuidText(stored->second, itemGuid)) {
        classification.Set("classificationItemId", GuidObject(itemGuid));
      }
      JsonValue wrapped = JsonValue::MakeObject();
      wrapped.Set("classificationId", std::move(classification));
      ids.Push(std::move(wrapped));
    }
    JsonValue entry = JsonValue::MakeObject();
    entry.Set("classificationIds", std::move(ids));
    return entry;
  });
}

}  // namespace

// The Set commands carry true and the Get commands false, which separates writing from reading.
std::vector<TapirCommandUnit> TapirPropertyUnits() {
  return {
      {"SetPropertyValuesOfElements", true, SetPropertyValuesOfElements},
      {"GetPropertyValuesOfElements", false, GetPropertyValuesOfElements},
      {"SetClassificationsOfElements", true, SetClassificationsOfElements},
      {"GetClassificationsOfElements", false, GetClassificationsOfElements},
  };
}

}  // namespace HostSim
