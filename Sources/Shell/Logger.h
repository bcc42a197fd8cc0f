#pragma once
// korvane.log, the add-on's application log, in KorvaneAI/Archicad/logs under the user's
// roaming application data. Any thread writes; one mutex keeps every line whole. Each
// line is redacted and its control bytes escaped first (LogLineText), then written with its UTC time and level, and flushed. The file
// is rotated when it is opened above 0x1FFFFF bytes, keeping three older files.

#include "Shell/LogLevel.h"

#include "Platform/OS/AppendFile.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace Korvane {

class Logger {
 public:
  static Logger& Instance();

  // Opens the log when it is not yet open; answers whether the file is open.
  [[nodiscard]] bool EnsureOpen();
  void Write(LogLevel level, std::string_view text);
  // Write, with the prepared line cut to `maxUnits` UTF-16 units and "…[truncated]" (0: not
  // cut), for texts from outside that could otherwise fill the disk. The cut comes after the
  // redaction, so it never leaves a part of a secret that the redaction cannot recognise.
  void WriteCut(LogLevel level, std::string_view text, std::size_t maxUnits);
  // Writes a line that already went through LogLineText as it is (HostLog's copy).
  void WritePrepared(LogLevel level, std::string_view line);
  void Close();
  // Opens the logs folder in the desktop's file browser; false before the folder is known.
  [[nodiscard]] bool OpenFolderInShell();

  std::string Folder();
  std::string FilePath();
  std::string RotatedPath(int n);  // folder / "korvane." + n + ".log"

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger();

 private:
  Logger() = default;
  [[nodiscard]] bool ResolvePaths();  // under the mutex
  void Rotate();                      // under the mutex, right before the file is opened

  std::mutex mutex_;
  Platform::OS::AppendFile file_;
  std::string folder_;
  std::string filePath_;
  LogLevel threshold_ = LogLevel::Info;
  bool opened_ = false;
};

void LogInfo(std::string_view text);
void LogWarn(std::string_view text);
void LogError(std::string_view text);

// Opens a file, a folder or a URL with the desktop's handler; false for an empty path.
[[nodiscard]] bool OpenInShell(const std::string& utf8Path);

// The user's roaming application-data folder, or empty.
std::string RoamingAppDataFolder();

// The rotation threshold: a file larger than this is rotated when the log is opened.
inline constexpr std::uintmax_t kLogRotateAbove = 0x1FFFFF;

}  // namespace Korvane
