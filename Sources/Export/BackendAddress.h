#pragma once
// The backend's base address, fixed in the build; the settings cannot change it. Tests
// point it at a server of their own. Any thread.

#include <string>

namespace Korvane {

std::string BackendBaseUrl();
// An empty address puts the build's address back.
void SetBackendBaseUrlForTests(std::string baseUrl);

}  // namespace Korvane
