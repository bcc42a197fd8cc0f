/*
 * Forwards element and attribute requests to the host's table, turning references into the
 * pointers its entries take. One macro forms the end of each wrapper: it fetches the element part
 * of the table, checks that part and the wanted entry for null, and returns the entry's own code
 * unchanged. As it expands to a return, nothing placed after it in a wrapper would run.
 */
#include "Platform/Host/ElementCalls.h"

namespace {
const HostElementCalls* Elements() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table ? table->elements : nullptr;
}
}  // namespace

// Each wrapper answers NotAvailable when the host offers no such call.
#define KORVANE_ELEMENT_CALL(member, ...)                  \
  const HostElementCalls* elements = Elements();           \
  if (elements == nullptr || elements->member == nullptr) { \
    return HostErr::NotAvailable;                          \
  }                                                        \
  return elements->member(__VA_ARGS__)

GSErrCode HostCallGetElementList(const API_ElemType& type, std::vector<API_Guid>& out, std::uint32_t filterBits,
                                 const API_Guid& renovationFilter) {
  // Must come before the macro, which may return early: even on NotAvailable the caller then finds
  // an empty list, not the results of an earlier call.
  out.clear();
  KORVANE_ELEMENT_CALL(getElementList, &type, &out, filterBits, &renovationFilter);
}

GSErrCode HostCallGetElementHeader(API_Elem_Head& head, std::uint32_t mask) {
  // On NotAvailable the record stays as the caller filled it, so check the code before using its
  // fields.
  KORVANE_ELEMENT_CALL(getElementHeader, &head, mask);
}

GSErrCode HostCallGetElement(API_Element& element, std::uint32_t mask) {
  KORVANE_ELEMENT_CALL(getElement, &element, mask);
}

GSErrCode HostCallGetElementBounds(const API_Guid& guid, API_Box3D& box) {
  KORVANE_ELEMENT_CALL(getElementBounds, &guid, &box);
}

GSErrCode HostCallDeleteElements(const std::vector<API_Guid>& guids) { KORVANE_ELEMENT_CALL(deleteElements, &guids); }

GSErrCode HostCallGetSelection(API_SelectionInfo& info, std::vector<API_Guid>& selected, bool onlyEditable,
                               bool ignorePartialSelection, std::int32_t position) {
  // Only the list is emptied here; info keeps the caller's values when the call is not available.
  selected.clear();
  KORVANE_ELEMENT_CALL(getSelection, &info, &selected, onlyEditable, ignorePartialSelection, position);
}

GSErrCode HostCallSearchAttributeByName(API_Attr_Head& head) { KORVANE_ELEMENT_CALL(searchAttributeByName, &head); }

GSErrCode HostCallGetAttribute(API_Attribute& attribute) { KORVANE_ELEMENT_CALL(getAttribute, &attribute); }

GSErrCode HostCallGetAttributes(API_AttrTypeID type, std::vector<API_Attribute>& out) {
  out.clear();
  KORVANE_ELEMENT_CALL(getAttributes, type, &out);
}
