#pragma once
// The element domain of the host's table: element lists, headers (with the modification
// stamp), full records (with the owner of hosted elements), 3D bounds, deletion, the
// selection, and attributes (layers, materials).
//
// Records are plain values the caller makes value-initialised (`API_Elem_Head head{};`),
// which stands in for the host's zero-fill; they own what they hold, so nothing needs
// releasing after a read. The module and the host are built by one toolchain, so records
// may hold standard-library members. Every HostCall... dispatches through the table the
// host handed over and answers HostErr::NotAvailable when there is no such entry.
// Main thread only, like the host.

#include "Platform/GS/Guid.h"
#include "Platform/GS/UniString.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <utility>
#include <vector>

// The host's element GUID.
using API_Guid = GS::Guid;

using API_ElemTypeID = std::int32_t;

// The host's element type numbers.
namespace HostElemType {
inline constexpr API_ElemTypeID All = 0;  // in a list call: every type
inline constexpr API_ElemTypeID Wall = 1;
inline constexpr API_ElemTypeID Column = 2;
inline constexpr API_ElemTypeID Beam = 3;
inline constexpr API_ElemTypeID Window = 4;
inline constexpr API_ElemTypeID Door = 5;
inline constexpr API_ElemTypeID Object = 6;
inline constexpr API_ElemTypeID Lamp = 7;
inline constexpr API_ElemTypeID Slab = 8;
inline constexpr API_ElemTypeID Roof = 9;
inline constexpr API_ElemTypeID Mesh = 10;
inline constexpr API_ElemTypeID Text = 15;
inline constexpr API_ElemTypeID Label = 16;
inline constexpr API_ElemTypeID Zone = 17;
inline constexpr API_ElemTypeID CurtainWall = 37;
inline constexpr API_ElemTypeID Shell = 43;
inline constexpr API_ElemTypeID Skylight = 44;
inline constexpr API_ElemTypeID Morph = 45;
inline constexpr API_ElemTypeID Stair = 47;
inline constexpr API_ElemTypeID Railing = 51;
inline constexpr API_ElemTypeID Opening = 72;
}  // namespace HostElemType

// Error codes of the element domain.
namespace HostElemErr {
inline constexpr GSErrCode BadId = static_cast<GSErrCode>(0x81060065u);    // no element has this GUID
inline constexpr GSErrCode Deleted = static_cast<GSErrCode>(0x8106012Eu);  // the element was deleted
inline constexpr GSErrCode BadParameters = static_cast<GSErrCode>(0x81060068u);
// Changing the model outside an undoable command is refused.
inline constexpr GSErrCode NeedsUndoScope = static_cast<GSErrCode>(0x8106006Fu);
inline constexpr GSErrCode NoProject = static_cast<GSErrCode>(0x81060074u);  // no project is open
}  // namespace HostElemErr

// Filter bits of the element list (0: no filter).
namespace HostElemFilter {
inline constexpr std::uint32_t OnVisibleLayer = 0x2;
inline constexpr std::uint32_t In3D = 0x8;  // shown in the 3D window
}  // namespace HostElemFilter

struct API_ElemType {
  API_ElemTypeID typeID = HostElemType::All;
  std::int32_t variation = 0;
  API_Guid classificationID;  // null: any
};

struct API_Elem_Head {
  API_ElemType type;
  API_Guid guid;                // set by the caller before a read
  std::uint64_t modiStamp = 0;  // moves with every change of the element
  std::int16_t floorInd = 0;    // index of the element's story
  std::int32_t layer = 0;       // index of its layer attribute
  bool selected = false;
};

// The full element record, as far as the add-on reads it.
struct API_Element {
  API_Elem_Head header;
  // Windows, doors and skylights: the wall (or roof) that hosts them; null otherwise.
  API_Guid owner;
};

struct API_Box3D {
  double xMin = 0.0;
  double yMin = 0.0;
  double zMin = 0.0;
  double xMax = 0.0;
  double yMax = 0.0;
  double zMax = 0.0;
};

// What is selected: kind 0 nothing, 1 elements, any other a marquee.
struct API_SelectionInfo {
  std::int32_t typeID = 0;
  std::int32_t sel_nElem = 0;
  std::int32_t sel_nElemEdit = 0;
};

using API_AttrTypeID = std::int32_t;
namespace HostAttrType {
inline constexpr API_AttrTypeID Layer = 2;
inline constexpr API_AttrTypeID Material = 5;
}  // namespace HostAttrType

struct API_Attr_Head {
  API_AttrTypeID typeID = 0;
  std::int32_t index = 0;
  API_Guid guid;
  GS::UniString name;
};

// An attribute record: the header and the fields of the kinds the add-on reads.
struct API_Attribute {
  API_Attr_Head header;
  // Materials: the surface colour (0..1 each) and the transparency in percent.
  double surfaceRed = 0.0;
  double surfaceGreen = 0.0;
  double surfaceBlue = 0.0;
  std::int16_t transparency = 0;
  // Layers.
  bool hidden = false;
  bool locked = false;
};

struct HostElementCalls {
  std::uint32_t structSize = sizeof(HostElementCalls);

  // Fills *out with the GUID of every element of the type that passes the filter bits.
  GSErrCode (*getElementList)(const API_ElemType* type, std::vector<API_Guid>* out, std::uint32_t filterBits,
                              const API_Guid* renovationFilter) = nullptr;
  // The caller sets guid; mask 0 reads everything.
  GSErrCode (*getElementHeader)(API_Elem_Head* head, std::uint32_t mask) = nullptr;
  GSErrCode (*getElement)(API_Element* element, std::uint32_t mask) = nullptr;
  GSErrCode (*getElementBounds)(const API_Guid* guid, API_Box3D* box) = nullptr;
  // Only inside an undoable command; deleting an element deletes what it hosts.
  GSErrCode (*deleteElements)(const std::vector<API_Guid>* guids) = nullptr;
  GSErrCode (*getSelection)(API_SelectionInfo* info, std::vector<API_Guid>* selected, bool onlyEditable,
                            bool ignorePartialSelection, std::int32_t position) = nullptr;

  // The caller sets typeID and name; the host sets index and guid.
  GSErrCode (*searchAttributeByName)(API_Attr_Head* head) = nullptr;
  // The caller sets the header's typeID and index.
  GSErrCode (*getAttribute)(API_Attribute* attribute) = nullptr;
  // Every attribute of a type, in index order.
  GSErrCode (*getAttributes)(API_AttrTypeID type, std::vector<API_Attribute>* out) = nullptr;
};

GSErrCode HostCallGetElementList(const API_ElemType& type, std::vector<API_Guid>& out, std::uint32_t filterBits = 0,
                                 const API_Guid& renovationFilter = API_Guid());
GSErrCode HostCallGetElementHeader(API_Elem_Head& head, std::uint32_t mask = 0);
GSErrCode HostCallGetElement(API_Element& element, std::uint32_t mask = 0);
GSErrCode HostCallGetElementBounds(const API_Guid& guid, API_Box3D& box);
GSErrCode HostCallDeleteElements(const std::vector<API_Guid>& guids);
GSErrCode HostCallGetSelection(API_SelectionInfo& info, std::vector<API_Guid>& selected, bool onlyEditable = false,
                               bool ignorePartialSelection = false, std::int32_t position = 0);
GSErrCode HostCallSearchAttributeByName(API_Attr_Head& head);
GSErrCode HostCallGetAttribute(API_Attribute& attribute);
GSErrCode HostCallGetAttributes(API_AttrTypeID type, std::vector<API_Attribute>& out);
