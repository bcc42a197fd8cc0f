#pragma once
// The simulated host's event loop; it lives on the main thread (the thread that made it).
//
// Work posted from any thread runs on a later turn, never inside the Post call: a turn
// runs only what was queued before the turn began, so work that posts more work sees it
// run on the next turn. Tests pump the loop in-process; hostsim runs it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace HostSim {

class EventLoop {
 public:
  EventLoop();

  // Any thread.
  void Post(std::function<void()> task);
  std::size_t Pending() const;

  // Main thread. Each answers how many tasks ran.
  std::size_t RunOneTurn();
  std::size_t RunUntilIdle(std::size_t maxTurns = 1000);
  // Turns until done() holds or the timeout passes, sleeping while nothing is queued;
  // answers whether done() held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Turns for the whole duration.
  void RunFor(std::chrono::milliseconds duration);

  // Drops every queued task unrun (the add-on that asked for them is going away).
  void Clear();

  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id mainThread_;
};

}  // namespace HostSim
