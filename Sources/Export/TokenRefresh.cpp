#include "Export/TokenRefresh.h"

#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Korvane {

std::string WaitForPulledToken(std::function<void()> pullOnMainThread, const std::string& component,
                               std::stop_token stop) {
  Settings& settings = Settings::Instance();
  const std::uint32_t generation = settings.TokenGeneration();
  // Nothing will pull a new token when the pull cannot be queued: no wait for one then.
  if (!MainThreadDispatcher::Post(std::move(pullOnMainThread))) return settings.AuthToken();
  // Waits that a stop request cuts short.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> lock(mutex);
  for (int i = 0; i < 50 && !stop.stop_requested(); ++i) {
    wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
    if (settings.TokenGeneration() != generation) {
      LogInfo(component + ": 401 retry picked up a freshly pulled auth token");
      break;
    }
  }
  return settings.AuthToken();
}

}  // namespace Korvane
