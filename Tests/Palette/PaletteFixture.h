#pragma once
// A simulated host with the palette's browser, view and menu, plus stand-in project and
// element domains whose answers each test sets; and the page's side of the palette.

#include "Engine/WriteHost.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/SimDG.h"
#include "HostSim/Palette/SimView.h"
#include "Palette/PaletteClock.h"
#include "Palette/WebAppPalette.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/JS/JSValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::PaletteTesting {

// What the stand-in project and element domains answer.
struct HostAnswers {
  std::optional<API_ProjectInfo> project;  // nothing: the call fails
  std::optional<API_StoryInfo> stories;
  std::optional<API_SelectionInfo> selection;
  std::vector<API_Guid> selected;
};
HostAnswers& Answers();

// The new lines of korvane.log since the mark.
class LogTail {
 public:
  LogTail();
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& part) const;
  std::size_t Count(const std::string& part) const;

 private:
  std::uintmax_t start_ = 0;
};

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the palette (its start page begins loading) and finishes that load.
  WebAppPalette& OpenPalette(bool finishLoad = true);
  HostSim::SimBrowser& Page();
  // Calls a page-object function with a text argument.
  JS::Ref<JS::Base> Call(const std::string& function, const std::string& text);
  bool CallBool(const std::string& function, const std::string& text);
  // A navigation inside the page, completed.
  bool NavigateAndLoad(const std::string& url);
  std::optional<GSFlags> MenuFlags() const;

  // A protocol 1 request for the current palette.
  std::string V1Request(const std::string& type, const std::string& id, const std::string& revisionJson = "null",
                        const std::string& documentId = "") const;
  std::string ClientReady(const std::string& id) const;

  std::unique_ptr<HostSim::SimHost> host;
  HostFunctionTable table;
  std::int64_t clockNs = 10'000'000'000;
};

bool BoolOf(const JS::Ref<JS::Base>& value);
std::string StringOf(const JS::Ref<JS::Base>& value);
// The "type" of a JSON message text, and its text at a top-level path like "payload".
std::string TypeOf(const std::string& json);

}  // namespace Korvane::PaletteTesting
