#pragma once
// The page's requestExtract starts the view extraction through the starter that the
// extraction command installs at start-up. Main thread.

#include "Shell/ExtractOptions.h"

#include <functional>

namespace Korvane {

// Answers 0 when the extraction was started, the reason code otherwise.
using PageExtractStarter = std::function<int(const ExtractOptions& options)>;

void SetPageExtractStarter(PageExtractStarter starter);
// Without a starter the request is refused with 1.
int StartPageExtract(const ExtractOptions& options);

}  // namespace Korvane
