#pragma once
// The simulated project's model: elements with their modification stamps, stories,
// attributes (layers, materials and the rest), property definitions, classification
// systems and groups. A plain value; while a record is open it also keeps what each
// change replaced, which is how the undo history holds one command's changes.
//
// Every change of an element takes a fresh stamp from one counter that only grows (it is
// saved with the project, so a reopened project goes on above its old stamps). Geometry
// lives in each element's `details`, the object Tapir reports for the element's type; the
// 3D bounding box is derived from it.

#include "HostSim/Project/SimElementStore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace HostSim {

struct SimStory {
  std::int16_t index = 0;
  std::int32_t floorId = 1;
  double level = 0.0;   // metres
  double height = 3.0;  // metres to the next story
  std::string name;
};

// One attribute of any kind; Tapir's type names ("Layer", "Surface", "BuildingMaterial", ...).
struct SimAttribute {
  std::string type;
  std::int32_t index = 0;
  API_Guid guid;
  std::string name;
  // Layers.
  bool hidden = false;
  bool locked = false;
  bool wireframe = false;
  std::int32_t intersectionGroupNr = 1;
  // Surfaces (materials): colour 0..1 and transparency in percent.
  double red = 0.7;
  double green = 0.7;
  double blue = 0.7;
  std::int16_t transparency = 0;
};

struct SimPropertyDefinition {
  API_Guid guid;
  std::string name;
  std::string defaultValue;
};

struct SimClassificationItem {
  API_Guid guid;
  std::string id;
  std::string name;
};

struct SimClassificationSystem {
  API_Guid guid;
  std::string name;
  std::vector<SimClassificationItem> items;
};

struct SimGroup {
  API_Guid guid;
  std::vector<API_Guid> members;
};

// Everything of the model but its elements and the deleted set: small, so an undo step
// keeps it whole.
struct SimModelParts {
  std::vector<SimStory> stories;
  std::int16_t activeStory = 0;
  std::vector<SimAttribute> attributes;
  std::vector<SimPropertyDefinition> propertyDefinitions;
  std::vector<SimClassificationSystem> classificationSystems;
  std::vector<SimGroup> groups;
  std::uint64_t lastStamp = 0;  // the stamp counter
};

// What the model was before a record's changes: the elements they touched, the other parts
// whole, and the elements they added to the deleted set.
struct SimModelChanges {
  SimElementRecord elements;
  SimModelParts parts;
  std::vector<API_Guid> newlyDeleted;
};

class SimModel : public SimModelParts {
 public:
  SimElementStore elements;  // in creation order, which is the listing order
  // Elements deleted since the project was opened: reading one answers Deleted, not
  // BadId. Not saved and not compared.
  std::set<API_Guid> deleted;
  // Where Add takes fresh GUIDs from; empty: random ones. Not saved and not compared.
  std::function<API_Guid()> guidSource;

  // A fresh stamp: one above every stamp given so far.
  std::uint64_t NextStamp() { return ++lastStamp; }

  const SimElement* Find(const API_Guid& guid) const { return elements.Find(guid); }
  // For a change of the element: an open record keeps it as it was first.
  SimElement* Find(const API_Guid& guid) { return elements.FindForChange(guid); }

  // Adds the element with a fresh stamp (and a fresh GUID when it has none or one the model
  // has already, and an ID text when it has none); answers it.
  SimElement& Add(SimElement element);
  // Gives the element a fresh stamp; false when there is no such element.
  bool Touch(const API_Guid& guid);
  // Removes the elements and everything they host (recursively); answers what went.
  std::vector<API_Guid> Delete(const std::vector<API_Guid>& guids);
  // Elements hosted by the owner, in listing order.
  std::vector<API_Guid> HostedBy(const API_Guid& owner) const;

  // The record of changes: started empty, stopped (answering what it holds), resumed, and
  // reverted, which puts the model back as it was when the record started. A record that
  // is open when the model is copied is copied with it.
  void StartRecord();
  SimModelChanges StopRecord();
  void ResumeRecord(SimModelChanges changes);
  void Revert(SimModelChanges changes);
  // Whether the model now differs from what it was before the changes, as == compares.
  bool Differs(const SimModelChanges& changes) const;

  const SimStory* Story(std::int16_t index) const;
  SimAttribute* Attribute(const std::string& type, std::int32_t index);
  const SimAttribute* Attribute(const std::string& type, std::int32_t index) const;
  SimAttribute* AttributeByGuid(const API_Guid& guid);
  const SimAttribute* AttributeByGuid(const API_Guid& guid) const;
  const SimAttribute* AttributeByName(const std::string& type, const std::string& name) const;
  // Adds an attribute with the next free index of its type; answers it.
  SimAttribute& AddAttribute(SimAttribute attribute);
  const SimPropertyDefinition* PropertyDefinition(const API_Guid& guid) const;
  const SimClassificationSystem* ClassificationSystem(const API_Guid& guid) const;
  const SimGroup* Group(const API_Guid& guid) const;

  // The element's 3D bounding box in metres, from its details (hosted elements from
  // their owner's position).
  API_Box3D Bounds(const SimElement& element) const;
  // Whether the element has a body in the 3D window.
  static bool Is3DType(API_ElemTypeID type);
  // Whether the element's layer is shown.
  bool OnVisibleLayer(const SimElement& element) const;

  // The same elements with the same stamps and the same data, and the same attributes.
  friend bool operator==(const SimModel& a, const SimModel& b);

 private:
  // The record's part beside the elements' own (which the store keeps).
  struct PartsRecord {
    SimModelParts parts;
    std::vector<API_Guid> newlyDeleted;
  };
  std::optional<PartsRecord> record_;
};

// Tapir's name of an element type ("Wall", ...) and back; "Unknown" / nothing for others.
std::string ElementTypeName(API_ElemTypeID type);
std::optional<API_ElemTypeID> ElementTypeFromName(const std::string& name);

}  // namespace HostSim
