#pragma once
// The one owner of the add-on's background jobs. A job runs on a thread of its own with a
// stop token; its last act is handing back one closure for the main thread (its result),
// which the owner runs there through the dispatcher after the job's thread has ended, so
// nothing of the job runs once the main thread has taken its result. StopAll, at shut-down,
// asks every job to stop, waits for every thread and drops every result that has not run;
// a result handed back after the stop is dropped, not posted. No thread is detached.
// Start, StopAll and the results run on the main thread; Count may be asked on any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace Korvane {

class BackgroundJobs {
 public:
  // What a job hands back, run on the main thread; may be empty (nothing left to do).
  using Result = std::function<void()>;
  // The job's body, on its own thread. It returns soon after the token asks it to stop.
  using Work = std::function<Result(std::stop_token)>;

  // The add-on's jobs; FreeData stops them.
  static BackgroundJobs& Instance();

  BackgroundJobs();
  ~BackgroundJobs();  // StopAll
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Runs `work` on a new thread; `name` stands in the log lines. False, with the reason and
  // an ERROR line, when there is no work or no thread (or memory) for it: nothing then runs.
  // When the work throws instead of returning, the ERROR is logged and `lost` runs on the
  // main thread in place of the result, so that whoever waits for one is answered.
  [[nodiscard]] bool Start(std::string name, Work work, std::string& reason, Result lost = {});

  // Asks every job to stop, joins every job's thread and drops the results not yet run.
  // Later Starts work again.
  void StopAll();

  // Jobs whose result has neither run nor been dropped.
  std::size_t Count() const;

  // How jobs start their threads; tests put in one that fails. Empty restores std::thread.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  void SetThreadStarter(ThreadStarter starter);

 private:
  void Stop(bool logged);

  struct Job;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace Korvane
