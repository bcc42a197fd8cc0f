#pragma once
// The capture's zoomTo names sorted by whether the host can read their elements, and the
// refusal for names it could not read.

#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Korvane {

struct ElementReadSplit {
  std::vector<std::string> missing;     // no element of the project (not a GUID, or gone)
  std::vector<std::string> unreadable;  // the host could not read the element for another reason
  std::int32_t lastError = 0;           // host code of the last unreadable element
};

// How one element text reads: 0 read, 1 gone, 2 error, with the host code (the engine's
// element stamp read).
using ElementReadClassifier = std::function<int(const std::string& text, GSErrCode& hostCode)>;

ElementReadSplit SplitByReadability(const std::vector<std::string>& texts, const ElementReadClassifier& classify);

struct ZoomToRefusal {
  std::string reason;
  std::string message;
};

// INTERNAL: "zoomTo names <n> element(s) ARCHICAD could not read (<first five>[, ...];
// ARCHICAD error <code>); nothing ran".
ZoomToRefusal ResolveZoomToNames(const std::vector<std::string>& unreadable, std::int32_t lastError);

}  // namespace Korvane
