#pragma once
// The one way off-thread code hands work to the host's main thread: closures go into one
// process-wide queue, and the host is asked to call the add-on's command "KVNm" back on a
// later turn of its event loop; that call (the drain) runs them in posting order.
// Post and PostDelayed may be called from any thread; the drain runs on the main thread.

#include "Platform/Host/HostTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <thread>

namespace Korvane {

inline constexpr std::uint32_t kDispatcherSelector =
    (std::uint32_t{'K'} << 24) | (std::uint32_t{'V'} << 16) | (std::uint32_t{'N'} << 8) | std::uint32_t{'m'};
inline constexpr std::int32_t kDispatcherVersion = 1;

class MainThreadDispatcher {
 public:
  // A post whose place in the queue is allocated when it is made, so that posting it later
  // cannot fail: a worker's last act can hand its result over without allocating.
  class Prepared {
   public:
    Prepared() = default;
    explicit operator bool() const { return !node_.empty(); }

   private:
    friend class MainThreadDispatcher;
    std::list<std::function<void()>> node_;  // the one closure, or nothing
  };

  [[nodiscard]] static GSErrCode RegisterCommand();
  [[nodiscard]] static GSErrCode InstallHandler();

  // False, with an ERROR line, when the closure could not be queued (no memory); an empty
  // closure is dropped without a host call and answers false too.
  [[nodiscard]] static bool Post(std::function<void()> closure);
  // Throws std::bad_alloc when there is no memory for the queue place.
  static Prepared Prepare(std::function<void()> closure);
  // Queues a prepared closure (nothing for an empty one) and asks the host for a drain.
  static void PostPrepared(Prepared prepared) noexcept;
  // Posts the closure no earlier than delayMs from now, from a thread of its own. False,
  // with a WARN line, when that thread cannot be started: the closure is then dropped.
  [[nodiscard]] static bool PostDelayed(std::int32_t delayMs, std::function<void()> closure);

  // The host's handler of the add-on command; runs every closure queued so far.
  static GSErrCode Drain(const void* params, void* resultData, bool silentMode);

  // Wakes every delayed post that still sleeps, drops its closure and waits until its
  // thread has ended, so no thread of the add-on outlives the module. Shut-down calls it.
  static void CancelDelayed();

  static std::size_t QueuedCount();
  static std::size_t SleepingCount();

  // How delayed posts start their threads; tests put in one that fails. Empty restores
  // std::thread.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  static void SetThreadStarter(ThreadStarter starter);
};

}  // namespace Korvane
