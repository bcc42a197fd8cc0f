/*
 * Turns marker files in the settings folder into menu commands run on the main thread. Start
 * clears what is already there, then launches a thread running PollLoop, which looks for the
 * files, deletes those it finds and posts their commands. The two threads share g_stop: Stop
 * raises it and joins, after which Start can be called again.
 */
#include "Shell/TriggerFilePoller.h"

#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/MenuCommands.h"
#include "Shell/Settings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace Korvane {
namespace {

struct Trigger {
  const char* file;
  GSErrCode (*command)();
  const char* action;
};

constexpr std::array<Trigger, 3> kTriggers = {{
    {"trigger_extract", &DoExtractView, "DoExtractView"},
    {"trigger_send_model", &DoSendModel, "DoSendModel"},
    {"trigger_export_model", &DoExportModel, "DoExportModel"},
}};

std::atomic<bool> g_stop{false};
std::thread g_thread;   // main thread only
bool g_started = false;  // main thread only
TriggerFilePoller::ThreadStarter g_starter;

// The link itself is examined, not its target, so a dangling link counts as present. A path that
// cannot be read counts as absent.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool Remove(const fs::path& path) {
  std::error_code ec;
  // False also when the file has already gone, so a trigger that vanishes after Exists runs no
  // command.
  return fs::remove(path, ec) && !ec;
}

}  // namespace

void PollLoop(fs::path folder) {
  LogInfo("TriggerFilePoller: watching " + folder.string() +
          " for trigger_extract / trigger_send_model / trigger_export_model");
  unsigned ticks = 0;
  while (!g_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (g_stop.load()) {
      break;
    }
    // Sleeps are short so that Stop waits little, while the folder is searched on every tenth
    // tick: 10 x 200 ms, about two seconds.
    if (++ticks % 10 != 0) {
      continue;
    }
    for (const Trigger& trigger : kTriggers) {
      const fs::path path = folder / trigger.file;
      if (!Exists(path)) {
        continue;
      }
      // Deleting comes before posting: a file that stayed in place would fire its command again on
      // each pass.
      if (Remove(path)) {
        LogInfo(std::string("TriggerFilePoller: ") + trigger.file + " consumed -> " + trigger.action +
                " on the main thread");
        auto command = trigger.command;
        (void)MainThreadDispatcher::Post([command] { command(); });  // Post logs a closure it could not queue
      } else {
        LogWarn(std::string("TriggerFilePoller: ") + trigger.file + " seen but could not be removed; skipping");
      }
    }
  }
  LogInfo("TriggerFilePoller: stopped");
}

void TriggerFilePoller::Start() {
  if (g_started) {
    return;
  }
  const std::string settingsPath = Settings::FilePath();
  if (settingsPath.empty()) {
    LogWarn("TriggerFilePoller: no settings folder; poller not started");
    return;
  }
  const fs::path folder = fs::path(settingsPath).parent_path();
  for (const Trigger& trigger : kTriggers) {
    const fs::path path = folder / trigger.file;
    if (!Exists(path)) continue;
    if (Remove(path)) {
      LogInfo(std::string("TriggerFilePoller: stale ") + trigger.file + " from a previous session removed");
    } else {
      LogWarn(std::string("TriggerFilePoller: stale ") + trigger.file +
              " from a previous session could not be removed");
    }
  }
  // A previous Stop leaves the flag raised, and the new loop would end at once, so it is lowered
  // before the thread exists.
  g_stop.store(false);
  std::function<void()> body = [folder] { PollLoop(folder); };
  g_thread = g_starter ? g_starter(std::move(body)) : std::thread(std::move(body));
  // Reached only if the starter did not throw; a starter that returns an empty thread also leaves
  // the poller stopped.
  g_started = g_thread.joinable();
}

void TriggerFilePoller::Stop() {
  if (!g_started) {
    return;
  }
  g_stop.store(true);
  if (g_thread.joinable()) {
    g_thread.join();
  }
  g_started = false;
}

bool TriggerFilePoller::Running() { return g_started; }

void TriggerFilePoller::SetThreadStarter(ThreadStarter starter) { g_starter = std::move(starter); }

}  // namespace Korvane
