/*
 * Turns snapshot paths into and out of the prefixed wide form, joins them, and reads a file's
 * content, hash, size and time. The content and hash readers share one chunked read and give a
 * result only when it reports Done. The size and time readers report failure as 0 instead of
 * throwing.
 */
#include "Snapshots/SnapshotPaths.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "Foundation/Sha256.h"
#include "Platform/GS/UniString.h"
#include "Platform/OS/FileSystem.h"

namespace Korvane::CadV2 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongPathUnits = 240;
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::u16string ToLongWidePath(std::string_view utf8) {
  const std::u16string wide = GS::Utf8ToUtf16(utf8);
  if (wide.size() <= kLongPathUnits || wide.starts_with(u"\\\\?\\") || wide.starts_with(u"\\\\.\\")) return wide;
  // Windows does not turn forward slashes into backslashes behind the prefix, so they are changed
  // before it goes on.
  std::u16string backslashed = wide;
  for (char16_t& c : backslashed) {
    if (c == u'/') c = u'\\';
  }
  // Indexing is in range, as the text is longer than 240 units here. A long "C:/a/..." becomes
  // "\\?\C:\a\...".
  if (backslashed[1] == u':') return u"\\\\?\\" + backslashed;
  if (backslashed.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + backslashed.substr(2);
  // A long relative path fits neither form and goes back with its slashes as they came.
  return wide;
}

std::string FromLongWidePath(std::u16string_view wide) {
  std::string utf8 = GS::Utf16ToUtf8(wide);
  if (utf8.rfind("\\\\?\\UNC\\", 0) == 0) {
    // The 8 characters are "\\?\UNC\". This form is tested first because it also begins with the 4
    // of "\\?\".
    utf8.replace(0, 8, "\\\\");
  } else if (utf8.rfind("\\\\?\\", 0) == 0) {
    utf8.erase(0, 4);
  }
  return utf8;
}

std::string JoinPath(std::string_view a, std::string_view b) { return (fs::path(a) / fs::path(b)).string(); }

std::string Sha256OfFile(const std::string& path) {
  Sha256 digest;
  const Platform::OS::FileReadOutcome outcome = Platform::OS::ReadFileChunks(
      path, kReadChunk, [&digest](const char* bytes, std::size_t count) { digest.Update(bytes, count); });
  if (outcome != Platform::OS::FileReadOutcome::Done) return {};
  return digest.HexDigest();
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::string content;
  const Platform::OS::FileReadOutcome outcome = Platform::OS::ReadFileChunks(
      path, kReadChunk, [&content](const char* bytes, std::size_t count) { content.append(bytes, count); });
  if (outcome != Platform::OS::FileReadOutcome::Done) return false;
  // The caller's text is replaced only after a full read, so a failure leaves it as it was.
  out = std::move(content);
  return true;
}

std::int64_t FileSizeOrZero(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(fs::path(path), error);
  // An empty file gives 0 too, so a caller cannot tell it from an unreadable one.
  return error ? 0 : static_cast<std::int64_t>(size);
}

std::int64_t LastWriteTicks(const std::string& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(fs::path(path), error);
  if (error) return 0;
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count() * 10;
}

}  // namespace Korvane::CadV2
