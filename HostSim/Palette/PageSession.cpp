/*
 * Runs one page conversation over a simulated host. The constructor installs a browser factory,
 * Open has the first palette make its browser through it, HandleLine feeds page lines to that
 * browser, and Close sends the quit. The session only borrows the browser, so each use goes
 * through Browser(), which checks that it still exists.
 */
#include "HostSim/Palette/PageSession.h"

#include "Foundation/JsonWrite.h"

#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/SimDG.h"

#include <algorithm>
#include <chrono>

namespace HostSim {

PageSession::PageSession(SimHost& host, Emit emit) : host_(host), emit_(std::move(emit)) {
  SetBrowserFactory([this](DG::BrowserEvents& events) {
    auto browser = std::make_unique<LineBrowser>(events, emit_);
    // Ownership goes to the caller of the factory; this pointer is just a note of the latest
    // browser made.
    browser_ = browser.get();
    return browser;
  });
}

PageSession::~PageSession() {
  Close();
  // The factory captures this, so it must not outlive the session. It is removed after Close,
  // which still runs the event loop.
  SetBrowserFactory(nullptr);
}

LineBrowser* PageSession::Browser() const { return IsLiveBrowser(browser_) ? browser_ : nullptr; }

bool PageSession::Open(std::string& error) {
  const auto palettes = host_.Shell().Palettes();
  if (palettes.empty() || palettes.front().callback == nullptr) {
    error = "the add-on registered no palette";
    return false;
  }
  palettes.front().callback(palettes.front().reference, 6, 0);
  // Lets work queued by the callback finish before the browser is looked for.
  host_.Loop().RunUntilIdle();
  if (Browser() == nullptr) {
    error = "the palette made no browser";
    return false;
  }
  emit_("{\"event\":\"ready\"}");
  return true;
}

bool PageSession::HandleLine(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
  std::string error;
  const std::optional<LineValue> parsed = ParseLineJson(line, &error);
  if (!parsed || parsed->kind != LineValue::Kind::Object) {
    // Bad input is reported and the session goes on; only "quit" returns false.
    emit_("{\"event\":\"error\",\"message\":" + Korvane::JsonQuote(parsed ? "a line must be one JSON object" : error) + "}");
    return true;
  }
  const std::string op = parsed->StringOr("op", "");
  if (op == "quit") return false;
  if (op == "run") {
    const LineValue* ms = parsed->Find("ms");
    // The cap comes before the cast, so a huge number cannot overflow int: 90000 runs for 60000
    // ms. A missing, non-numeric or negative value gives 0.
    const int duration = ms != nullptr && ms->kind == LineValue::Kind::Number && ms->number > 0
                             ? static_cast<int>(std::min(ms->number, 60000.0))
                             : 0;
    host_.Loop().RunFor(std::chrono::milliseconds(duration));
  } else if (LineBrowser* browser = Browser(); browser == nullptr) {
    emit_("{\"event\":\"error\",\"message\":\"the palette has no page\"}");
  } else if (!browser->Apply(*parsed, error)) {
    emit_("{\"event\":\"error\",\"message\":" + Korvane::JsonQuote(error) + "}");
  }
  host_.Loop().RunUntilIdle();
  return true;
}

void PageSession::Close() {
  if (closed_) return;
  // Set before the event fires, so a nested call, or the destructor after an explicit Close, does
  // not quit twice.
  closed_ = true;
  host_.Shell().FireProjectEvent(64, 0);  // quit
  host_.Loop().RunUntilIdle();
  emit_("{\"event\":\"closed\"}");
}

}  // namespace HostSim
