/*
 * Queues tasks under a mutex and runs them in batches on the caller's thread. RunOneTurn takes the
 * whole queue at once, and the other run methods repeat it until the queue is empty, a condition
 * holds or a limit is reached, while Post wakes a sleeping RunUntil.
 */
#include "HostSim/Core/EventLoop.h"

#include <algorithm>
#include <utility>

namespace HostSim {

EventLoop::EventLoop() : mainThread_(std::this_thread::get_id()) {}

void EventLoop::Post(std::function<void()> task) {
  if (!task) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

std::size_t EventLoop::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

std::size_t EventLoop::RunOneTurn() {
  std::deque<std::function<void()>> turn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the queue and the tasks then run unlocked, so a task may call Post without
    // deadlock.
    turn.swap(tasks_);
  }
  for (auto& task : turn) {
    task();
  }
  return turn.size();
}

std::size_t EventLoop::RunUntilIdle(std::size_t maxTurns) {
  std::size_t ran = 0;
  for (std::size_t i = 0; i < maxTurns; ++i) {
    const std::size_t n = RunOneTurn();
    if (n == 0) {
      break;
    }
    ran += n;
  }
  return ran;
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The turn comes before both checks, so even a zero timeout runs what is queued.
    RunOneTurn();
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // Short waits, so a condition that changes without posting work is seen soon too.
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    wake_.wait_until(lock, until, [this] { return !tasks_.empty(); });
  }
}

void EventLoop::RunFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

void EventLoop::Clear() {
  // Declared outside the locked block, so the tasks are destroyed after the mutex is released and
  // their destructors may call Post.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
}

}  // namespace HostSim
