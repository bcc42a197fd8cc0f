#include "Shell/HostLog.h"

#include "Shell/EnvGuard.h"
#include "Shell/Logger.h"
#include "Shell/LogLineText.h"

#include "Platform/OS/Process.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace Korvane {
namespace {
std::mutex g_hostLogMutex;
}

int ProcessId() { return Platform::OS::ProcessId(); }

std::string HostLogFilePath() {
  const char* appData = GetEnvGuarded("APPDATA");
  if (appData == nullptr || *appData == '\0') {
    return {};
  }
  return (fs::path(appData) / "KorvaneAI" / "Archicad" / "logs" / "production-build.log").string();
}

std::string LocalIsoTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S%z", &local);
  return std::string(buffer, n);
}

void HostLog(std::string_view text) {
  std::string line;
  try {
    line = LogLineText(text);
  } catch (...) {
    return;  // nothing is written anywhere for a text that cannot be redacted
  }
  try {
    const std::string path = HostLogFilePath();
    if (!path.empty()) {
      std::lock_guard<std::mutex> lock(g_hostLogMutex);
      std::error_code ec;
      fs::create_directories(fs::path(path).parent_path(), ec);
      std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
      if (file.is_open()) {
        // to_string, not the stream's own digits, which a host's global locale could group.
        file << LocalIsoTimestamp() << " pid=" << std::to_string(ProcessId()) << ' ' << line << '\n';
      }
    }
  } catch (...) {
    // the production line is lost; the copy below still goes to korvane.log
  }
  try {
    Logger::Instance().WritePrepared(LogLevel::Warn, "[production build] " + line);
  } catch (...) {
  }
}

}  // namespace Korvane
