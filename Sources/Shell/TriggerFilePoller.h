#pragma once
// Watches the settings folder for trigger_extract, trigger_send_model and
// trigger_export_model: a file found there is deleted and its command posted to the main
// thread. Files left from an earlier run are removed at start without running anything.
// Start and Stop run on the main thread; the poller's own thread touches only the file
// system, the log and the dispatcher's queue.

#include <filesystem>
#include <functional>
#include <thread>

namespace Korvane {

class TriggerFilePoller {
 public:
  // Throws std::system_error when its thread cannot be started; it then stays stopped.
  static void Start();
  // Returns once the poller's thread has ended.
  static void Stop();
  static bool Running();

  // How the poller starts its thread; tests put in one that fails. Empty restores std::thread.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  static void SetThreadStarter(ThreadStarter starter);
};

// The poller thread's body.
void PollLoop(std::filesystem::path folder);

}  // namespace Korvane
