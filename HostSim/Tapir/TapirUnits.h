#pragma once
// Helpers the simulated Tapir's command units share: Tapir's answer pieces, element look-
// ups, story choice, and the geometry edits (details merges, moves, rotations).

#include "HostSim/Project/SimJson.h"
#include "HostSim/Tapir/SimTapir.h"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace HostSim {

// {"success": true} and {"success": false, "error": {...}}.
JsonValue Succeeded();
JsonValue FailedResult(JsonValue error);
// {"elementId": {"guid": ...}} and {"error": {...}}.
JsonValue ElementIdItem(const API_Guid& guid);
JsonValue ErrorItem(JsonValue error);
JsonValue ElementList(const std::vector<API_Guid>& guids);
// {"executionResults": [...]}.
JsonValue ExecutionResults(JsonValue results);

// The items array of a parameter (empty when absent).
std::span<const JsonValue> ItemsOf(const JsonValue& parameters, std::string_view key);

// The element an item names under "elementId", when it exists; error says why not. The
// first for reading only; the second for a change, which the undo record keeps.
const SimElement* ElementToRead(const TapirCall& call, const JsonValue& item, JsonValue& error,
                                std::string_view key = "elementId");
SimElement* ElementOf(TapirCall& call, const JsonValue& item, JsonValue& error, std::string_view key = "elementId");
// The same, and the element must be of one of the types.
const SimElement* ElementOfTypeToRead(const TapirCall& call, const JsonValue& item,
                                      const std::vector<API_ElemTypeID>& types, JsonValue& error,
                                      std::string_view key = "elementId");
SimElement* ElementOfType(TapirCall& call, const JsonValue& item, const std::vector<API_ElemTypeID>& types,
                          JsonValue& error, std::string_view key = "elementId");

// Runs a write over the items of the list and answers ExecutionResults: an item with an
// injected error, or whose "elementId" names no element (of one of the types, when types are
// given), fails without reaching the step; the step answers Succeeded() or a FailedResult.
using ElementStep = std::function<JsonValue(SimElement& element, const JsonValue& item)>;
JsonValue ExecuteEach(TapirCall& call, std::string_view key, const ElementStep& step,
                      const std::vector<API_ElemTypeID>& types = {});
// Runs a read over the items of "elements" and answers {answerKey: [...]}: the step's entry
// for each element, {"error": ...} for an item that names none.
using ElementRead = std::function<JsonValue(const SimElement& element)>;
JsonValue ReadEach(TapirCall& call, std::string_view answerKey, const ElementRead& read);

// The story an item puts its element on: "floorIndex" or the active story.
std::optional<std::int16_t> StoryOf(const SimModel& model, const JsonValue& item);
double StoryLevelOf(const SimModel& model, std::int16_t floor);

// Copies the item's members (but "elementId") into the element's details under their
// renamed keys; for types whose details Tapir reports, only keys that the reported details
// schema ("WallDetails", ...) knows.
void MergeDetails(SimElement& element, const JsonValue& item, const std::map<std::string, std::string>& renames = {});
// The details schema name of a type Tapir reports details for, empty for the others.
std::string DetailsDefinitionOf(API_ElemTypeID type);

// Moves every coordinate of the element by (dx, dy, dz); rotates its plan coordinates by
// angle (radians, anticlockwise) around (ox, oy).
void MoveElement(SimElement& element, double dx, double dy, double dz);
void RotateElement(SimElement& element, double ox, double oy, double angle);

// The 'library part' record Tapir reports for library-part-based elements.
JsonValue LibPart(const std::string& name);
// One GDL parameter record.
JsonValue GdlParameter(const std::string& name, const std::string& displayName, int index, const std::string& type,
                       JsonValue value);

}  // namespace HostSim
