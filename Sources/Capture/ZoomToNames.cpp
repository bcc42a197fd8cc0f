/*
 * Sorts element texts by the state the caller's classifier returns and words the refusal for those
 * the host failed to read; a text in any other state lands in neither list.
 */
#include "Capture/ZoomToNames.h"

#include "Foundation/ReasonCodes.h"

namespace Korvane {

ElementReadSplit SplitByReadability(const std::vector<std::string>& texts, const ElementReadClassifier& classify) {
  ElementReadSplit split;
  for (const std::string& text : texts) {
    GSErrCode code = 0;
    // code starts at 0 for each text and is kept only in state 2, so a missing element's code
    // never reaches lastError.
    const int state = classify(text, code);
    if (state == 1) {
      split.missing.push_back(text);
    } else if (state == 2) {
      split.unreadable.push_back(text);
      split.lastError = code;
    }
  }
  return split;
}

ZoomToRefusal ResolveZoomToNames(const std::vector<std::string>& unreadable, std::int32_t lastError) {
  std::string names;
  for (std::size_t i = 0; i < unreadable.size() && i < 5; ++i) {
    if (i > 0) names += ", ";
    names += unreadable[i];
  }
  if (unreadable.size() >= 6) names += ", ...";
  return {Reason::kInternal, "zoomTo names " + std::to_string(unreadable.size()) +
                                 " element(s) ARCHICAD could not read (" + names + "; ARCHICAD error " +
                                 std::to_string(lastError) + "); nothing ran"};
}

}  // namespace Korvane
