#pragma once
// The one way off-thread code hands work to the host's main thread: closures go into one
// process-wide queue, and the host is asked to call the add-on's command "KVNm" back on a
// later turn of its event loop; that call (the drain) runs them in posting order.
// Post and PostDelayed may be called from any thread; the drain runs on the main thread.

#include "Platform/Host/HostTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace Korvane {

inline constexpr std::uint32_t kDispatcherSelector =
    (std::uint32_t{'K'} << 24) | (std::uint32_t{'V'} << 16) | (std::uint32_t{'N'} << 8) | std::uint32_t{'m'};
inline constexpr std::int32_t kDispatcherVersion = 1;

class MainThreadDispatcher {
 public:
  static GSErrCode RegisterCommand();
  static GSErrCode InstallHandler();

  static void Post(std::function<void()> closure);
  // Posts the closure no earlier than delayMs from now, from a thread of its own. False,
  // with a WARN line, when that thread cannot be started: the closure is then dropped.
  static bool PostDelayed(std::int32_t delayMs, std::function<void()> closure);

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
