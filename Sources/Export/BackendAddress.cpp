/*
 * Keeps a single process-wide address behind a mutex. Readers get a copy made under the lock, so a
 * later replacement cannot change a string they already hold.
 */
#include "Export/BackendAddress.h"

#include "Shell/BuildAddresses.h"

#include <mutex>

namespace Korvane {
namespace {

std::mutex& AddressMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& Address() {
  // Built on first use, so no other static object can meet it before it exists.
  static std::string url{BuildAddresses::kApiBaseUrl};
  return url;
}

}  // namespace

std::string BackendBaseUrl() {
  std::lock_guard<std::mutex> lock(AddressMutex());
  return Address();
}

void SetBackendBaseUrlForTests(std::string baseUrl) {
  std::lock_guard<std::mutex> lock(AddressMutex());
  Address() = baseUrl.empty() ? std::string(BuildAddresses::kApiBaseUrl) : std::move(baseUrl);
}

}  // namespace Korvane
