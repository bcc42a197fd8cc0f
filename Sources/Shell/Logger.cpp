/*
 * Filters, prepares and appends lines to one log file shared by the process. EnsureOpen has to
 * succeed first: it resolves the folder, rotates a large file and opens it, and until then lines
 * are dropped silently. Write goes through WriteCut, which redacts outside the mutex, to
 * WritePrepared, which adds time and level and writes under it.
 */
#include "Shell/Logger.h"

#include "Shell/EnvGuard.h"
#include "Shell/LogLineText.h"

#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"

#include "Platform/OS/DesktopOpener.h"
#include "Platform/OS/KnownFolders.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Korvane {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Debug: return "DEBUG";
  }
  return "?????";
}

Logger& Logger::Instance() {
  static Logger logger;
  return logger;
}

Logger::~Logger() { Close(); }

std::string RoamingAppDataFolder() {
  // APPDATA is consulted only when the platform names no folder; if it is set but empty,
  // ResolvePaths fails on the empty result.
  if (auto folder = Platform::OS::KnownFolderPath(Platform::OS::KnownFolder::RoamingAppData)) {
    return *folder;
  }
  if (const char* appData = GetEnvGuarded("APPDATA")) {
    return appData;
  }
  return {};
}

bool Logger::ResolvePaths() {
  // A folder that no longer resolves is forgotten, so nothing opens a stale one.
  folder_.clear();
  filePath_.clear();
  const std::string base = RoamingAppDataFolder();
  if (base.empty()) {
    return false;
  }
  const fs::path folder = fs::path(base) / "KorvaneAI" / "Archicad" / "logs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return false;
  }
  folder_ = folder.string();
  filePath_ = (folder / "korvane.log").string();
  return true;
}

std::string Logger::RotatedPath(int n) { return (fs::path(folder_) / ("korvane." + std::to_string(n) + ".log")).string(); }

void Logger::Rotate() {
  std::error_code ec;
  // A missing file sets ec, so a first start rotates nothing; a file of exactly 0x1FFFFF bytes
  // stays too.
  const std::uintmax_t size = fs::file_size(filePath_, ec);
  if (ec || size <= kLogRotateAbove) {
    return;
  }
  // Missing older files are no error; each step's outcome is ignored.
  fs::remove(RotatedPath(3), ec);
  // Oldest first, so each name is vacated before the next file takes it; moving the current log
  // first would lose the previous korvane.1.log.
  fs::rename(RotatedPath(2), RotatedPath(3), ec);
  fs::rename(RotatedPath(1), RotatedPath(2), ec);
  fs::rename(filePath_, RotatedPath(1), ec);
}

bool Logger::EnsureOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated call neither rotates nor reopens. A failed attempt leaves opened_ false, so the
  // next call tries every step again.
  if (opened_) {
    return file_.IsOpen();
  }
  if (!ResolvePaths()) {
    return false;
  }
  Rotate();
  opened_ = file_.Open(filePath_);
  return opened_;
}

void Logger::Write(LogLevel level, std::string_view text) { WriteCut(level, text, 0); }

void Logger::WriteCut(LogLevel level, std::string_view text, std::size_t maxUnits) {
  // Higher numbers are less severe: with the threshold at Info (2), Debug (3) is dropped before
  // any redaction is done.
  if (static_cast<std::int32_t>(level) > static_cast<std::int32_t>(threshold_)) {
    return;
  }
  std::string line;
  try {
    line = LogLineText(text);
    if (maxUnits > 0) line = CutText(line, maxUnits);
  } catch (...) {
    return;  // a line that cannot be redacted is not written at all
  }
  WritePrepared(level, line);
}

void Logger::WritePrepared(LogLevel level, std::string_view line) {
  // Tested again because HostLog calls this method directly.
  if (static_cast<std::int32_t>(level) > static_cast<std::int32_t>(threshold_)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.IsOpen()) {
    return;
  }
  // A write that fails (a full disk) loses its own line; the next line gets its own try.
  std::string text;
  try {
    text = NowRfc3339() + " [" + LogLevelName(level) + "] ";
    text += line;
    text += '\n';
  } catch (...) {
    return;
  }
  (void)file_.Write(text);
}

void Logger::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.Close();
  // Lets EnsureOpen open the file again; the paths stay, so Folder() still answers after closing.
  opened_ = false;
}

std::string Logger::Folder() {
  // Copied under the mutex, since ResolvePaths may rewrite the string on another thread.
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

std::string Logger::FilePath() {
  std::lock_guard<std::mutex> lock(mutex_);
  return filePath_;
}

bool Logger::OpenFolderInShell() {
  // Folder() has released the mutex by the time the desktop is called, so other threads can go on
  // logging.
  const std::string folder = Folder();
  if (folder.empty()) {
    return false;
  }
  return OpenInShell(folder);
}

void LogInfo(std::string_view text) { Logger::Instance().Write(LogLevel::Info, text); }
void LogWarn(std::string_view text) { Logger::Instance().Write(LogLevel::Warn, text); }
void LogError(std::string_view text) { Logger::Instance().Write(LogLevel::Error, text); }

bool OpenInShell(const std::string& utf8Path) {
  if (utf8Path.empty()) {
    return false;
  }
  return Platform::OS::OpenWithDesktop(utf8Path);
}

}  // namespace Korvane
