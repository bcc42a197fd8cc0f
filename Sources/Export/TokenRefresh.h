#pragma once
// The token refresh of the uploads after an HTTP 401: the page is asked, on the main
// thread, for a fresh sign-in token, and the upload's job waits for it to arrive. Runs on
// the job's thread, never on the main thread (it blocks for up to 5 s).

#include <functional>
#include <stop_token>
#include <string>

namespace Korvane {

// Posts pullOnMainThread to the main thread, then checks the settings' token generation 50
// times, 100 ms apart, and stops as soon as it moved (logging component + ": 401 retry
// picked up a freshly pulled auth token") or the job is asked to stop. The token held then,
// changed or not (empty when the user signed out).
std::string WaitForPulledToken(std::function<void()> pullOnMainThread, const std::string& component,
                               std::stop_token stop);

}  // namespace Korvane
