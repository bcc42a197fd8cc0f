#pragma once
// The page's side of `hostsim page`: puts the line browser behind the palette's browser
// item, opens the palette as the host does (palette message 6), and applies the page's
// lines one at a time, running the host's event loop after each so that queued work
// (receipts among it) goes out before the next line is read. Main thread.

#include "HostSim/Palette/LineBrowser.h"

#include <functional>
#include <string>

namespace HostSim {

class SimHost;

class PageSession {
 public:
  using Emit = std::function<void(const std::string& jsonLine)>;

  // Every line for the page goes to `emit`, in order.
  PageSession(SimHost& host, Emit emit);
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // False (with the reason) when the add-on registered no palette or none was made.
  bool Open(std::string& error);
  // One line from the page. Besides the browser's ops: {"op":"run","ms":N} runs the event
  // loop that long, {"op":"quit"} ends the session (the answer is then false).
  bool HandleLine(const std::string& line);
  // The host quits: the project-event quit reaches the add-on, which drops its palette.
  void Close();

 private:
  LineBrowser* Browser() const;

  SimHost& host_;
  Emit emit_;
  LineBrowser* browser_ = nullptr;
  bool closed_ = false;
};

}  // namespace HostSim
