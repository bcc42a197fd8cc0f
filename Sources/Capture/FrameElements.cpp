/*
 * Finds one box around the elements to be framed, named by GUID texts or, without any, listed by
 * the host type by type. UnionElementBoxes takes the ids from CollectFrameElements, reads each
 * through ReadElementBox and widens the union, so an unusable element is left out without failing
 * the rest.
 */
#include "Capture/FrameElements.h"

#include "Foundation/GuidText.h"

#include <algorithm>

namespace Korvane {
namespace {

// The element types with a body in the 3D window, in the order they are listed.
constexpr API_ElemTypeID kFrameTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 37, 43, 44, 45, 47, 51, 72};

}  // namespace

std::vector<API_Guid> CollectFrameElements(const std::vector<std::string>& zoomTo) {
  std::vector<API_Guid> elements;
  if (zoomTo.empty()) {
    for (API_ElemTypeID type : kFrameTypes) {
      std::vector<API_Guid> ofType;
      if (HostCallGetElementList(API_ElemType{type, 0, API_Guid()}, ofType, HostElemFilter::In3D) != 0) continue;
      elements.insert(elements.end(), ofType.begin(), ofType.end());
    }
    return elements;
  }
  for (const std::string& text : zoomTo) {
    API_Guid guid;
    // Unparsable texts are dropped. If none parses the result is empty; it does not fall back to
    // the whole model.
    if (ParseGuidText(text, guid)) elements.push_back(guid);
  }
  return elements;
}

bool ReadElementBox(const API_Guid& guid, API_Box3D& box) {
  API_Elem_Head head{};
  head.guid = guid;
  if (HostCallGetElementHeader(head) != 0) return false;
  return HostCallGetElementBounds(guid, box) == 0;
}

ModelBox UnionElementBoxes(const std::vector<std::string>& zoomTo) {
  ModelBox u;
  for (const API_Guid& guid : CollectFrameElements(zoomTo)) {
    API_Box3D b{};
    if (!ReadElementBox(guid, b)) continue;
    // Written so that a NaN fails too.
    if (!(b.xMax >= b.xMin) || !(b.yMax >= b.yMin) || !(b.zMax >= b.zMin)) continue;
    // The first usable box replaces the zeros. Merging with them would pull in the origin: 5 to 9
    // would become 0 to 9.
    if (!u.hasBox) {
      u = {true, b.xMin, b.yMin, b.zMin, b.xMax, b.yMax, b.zMax};
      continue;
    }
    u.xMin = std::min(u.xMin, b.xMin), u.yMin = std::min(u.yMin, b.yMin), u.zMin = std::min(u.zMin, b.zMin);
    u.xMax = std::max(u.xMax, b.xMax), u.yMax = std::max(u.yMax, b.yMax), u.zMax = std::max(u.zMax, b.zMax);
  }
  return u;
}

}  // namespace Korvane
