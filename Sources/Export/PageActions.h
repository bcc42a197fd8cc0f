#pragma once
// What the uploads need of the palette's page, which sits above the export library:
// start-up fills it in. Empty members mean there is no palette. Main thread.

#include <functional>
#include <string>

namespace Korvane {

struct PageActions {
  struct State {
    bool visible = false;
    bool pageReady = false;
    bool hasAuthToken = false;
  };
  std::function<bool()> exists;
  std::function<State()> state;
  std::function<void(int percent, const std::string& label)> progress;
  std::function<void()> complete;
  std::function<void(const std::string& text)> error;
  std::function<void()> pullAuthToken;
};

}  // namespace Korvane
