#include "Shell/MainThreadDispatcher.h"

#include "Shell/AddOnIds.h"
#include "Shell/Logger.h"

#include "Platform/Host/ShellCalls.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <string>

namespace Korvane {
namespace {

struct Sleeper {
  std::thread thread;
  bool done = false;
};

// Process-wide, with static storage. Its destructor (module unload, process exit) cancels
// and joins whatever still sleeps, so no sleeper runs into unloaded code.
struct DispatcherState {
  std::mutex queueMutex;  // guards queue only
  // A list, so that a prepared closure joins it by a splice, which cannot fail.
  std::list<std::function<void()>> queue;

  std::mutex sleepMutex;  // guards everything below
  std::condition_variable sleepWake;
  std::uint64_t cancelGeneration = 0;
  std::list<Sleeper> sleepers;
  MainThreadDispatcher::ThreadStarter starter;

  ~DispatcherState() { CancelAndJoin(); }

  void JoinFinished() {
    for (auto it = sleepers.begin(); it != sleepers.end();) {
      if (it->done) {
        if (it->thread.joinable()) it->thread.join();
        it = sleepers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void CancelAndJoin() {
    std::unique_lock<std::mutex> lock(sleepMutex);
    ++cancelGeneration;
    sleepWake.notify_all();
    sleepWake.wait(lock, [this] {
      for (const auto& s : sleepers) {
        if (!s.done) return false;
      }
      return true;
    });
    JoinFinished();
  }
};

DispatcherState& State() {
  static DispatcherState state;
  return state;
}

void SleepThenPost(DispatcherState& state, std::list<Sleeper>::iterator self, std::uint64_t generation,
                   std::chrono::steady_clock::time_point due, std::function<void()> closure) {
  std::unique_lock<std::mutex> lock(state.sleepMutex);
  const bool cancelled =
      state.sleepWake.wait_until(lock, due, [&] { return state.cancelGeneration != generation; });
  lock.unlock();
  if (!cancelled) {
    (void)MainThreadDispatcher::Post(std::move(closure));  // Post logs a closure it could not queue
  }
  closure = nullptr;  // a cancelled closure is dropped here, on its own thread
  lock.lock();
  self->done = true;
  state.sleepWake.notify_all();
}

}  // namespace

GSErrCode MainThreadDispatcher::RegisterCommand() {
  return HostCallRegisterAddOnCommand(kDispatcherSelector, kDispatcherVersion);
}

GSErrCode MainThreadDispatcher::InstallHandler() {
  return HostCallInstallAddOnCommandHandler(kDispatcherSelector, kDispatcherVersion, &MainThreadDispatcher::Drain);
}

bool MainThreadDispatcher::Post(std::function<void()> closure) {
  if (!closure) {
    return false;
  }
  Prepared prepared;
  try {
    prepared = Prepare(std::move(closure));
  } catch (...) {
    LogError("MainThreadDispatcher: no memory to queue an item; item dropped");
    return false;
  }
  PostPrepared(std::move(prepared));
  return true;
}

MainThreadDispatcher::Prepared MainThreadDispatcher::Prepare(std::function<void()> closure) {
  Prepared prepared;
  if (closure) {
    prepared.node_.push_back(std::move(closure));
  }
  return prepared;
}

void MainThreadDispatcher::PostPrepared(Prepared prepared) noexcept {
  if (prepared.node_.empty()) {
    return;
  }
  DispatcherState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.queueMutex);
    state.queue.splice(state.queue.end(), prepared.node_);
  }
  // One request per post; the first drain that arrives runs everything waiting.
  const GSErrCode err =
      HostCallCallFromEventLoop(AddOnModuleId, kDispatcherSelector, kDispatcherVersion, nullptr, true, nullptr);
  if (err != HostErr::NoError) {
    try {
      LogWarn("MainThreadDispatcher: CallFromEventLoop failed, item deferred");
    } catch (...) {
      // The item stays queued whether or not the line could be written.
    }
  }
}

bool MainThreadDispatcher::PostDelayed(std::int32_t delayMs, std::function<void()> closure) {
  if (!closure) {
    return false;
  }
  DispatcherState& state = State();
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
  std::unique_lock<std::mutex> lock(state.sleepMutex);
  state.JoinFinished();
  // Whatever fails on the way (no memory for the entry or the body, no thread), the entry
  // goes again: shut-down waits only for entries that have a thread.
  std::list<Sleeper>::iterator self = state.sleepers.end();
  std::string why;
  try {
    self = state.sleepers.emplace(state.sleepers.end());
    const std::uint64_t generation = state.cancelGeneration;
    // The new thread waits for this lock before it looks at its entry.
    std::function<void()> body = [&state, self, generation, due, closure = std::move(closure)]() mutable {
      SleepThenPost(state, self, generation, due, std::move(closure));
    };
    self->thread = state.starter ? state.starter(std::move(body)) : std::thread(std::move(body));
    if (self->thread.joinable()) {
      return true;
    }
  } catch (const std::exception& e) {
    try {
      why = std::string(" (") + e.what() + ")";
    } catch (...) {
    }
  } catch (...) {
  }
  if (self != state.sleepers.end()) {
    state.sleepers.erase(self);
  }
  lock.unlock();
  LogWarn("MainThreadDispatcher: no thread for a delayed post" + why + "; item dropped");
  return false;
}

GSErrCode MainThreadDispatcher::Drain(const void*, void*, bool) {
  DispatcherState& state = State();
  std::list<std::function<void()>> taken;
  {
    std::lock_guard<std::mutex> lock(state.queueMutex);
    taken.swap(state.queue);
  }
  // A closure that throws must not take the ones after it down with it.
  for (auto& closure : taken) {
    if (!closure) {
      continue;
    }
    try {
      closure();
    } catch (const std::exception& e) {
      LogError(std::string("MainThreadDispatcher: a posted closure threw (") + e.what() + "); going on with the next");
    } catch (...) {
      LogError("MainThreadDispatcher: a posted closure threw; going on with the next");
    }
  }
  return HostErr::NoError;
}

void MainThreadDispatcher::CancelDelayed() { State().CancelAndJoin(); }

std::size_t MainThreadDispatcher::QueuedCount() {
  DispatcherState& state = State();
  std::lock_guard<std::mutex> lock(state.queueMutex);
  return state.queue.size();
}

std::size_t MainThreadDispatcher::SleepingCount() {
  DispatcherState& state = State();
  std::lock_guard<std::mutex> lock(state.sleepMutex);
  std::size_t n = 0;
  for (const auto& s : state.sleepers) {
    if (!s.done) ++n;
  }
  return n;
}

void MainThreadDispatcher::SetThreadStarter(ThreadStarter starter) {
  DispatcherState& state = State();
  std::lock_guard<std::mutex> lock(state.sleepMutex);
  state.starter = std::move(starter);
}

}  // namespace Korvane
