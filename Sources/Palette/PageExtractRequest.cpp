/*
 * Keeps one replaceable function and hands extraction requests to it.
 */
#include "Palette/PageExtractRequest.h"

namespace Korvane {
namespace {

// Built on first use, so installing needs no static initialisation order.
PageExtractStarter& Starter() {
  static PageExtractStarter starter;
  return starter;
}

}  // namespace

void SetPageExtractStarter(PageExtractStarter starter) { Starter() = std::move(starter); }

int StartPageExtract(const ExtractOptions& options) { return Starter() ? Starter()(options) : 1; }

}  // namespace Korvane
