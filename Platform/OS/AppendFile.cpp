/*
 * Keeps one descriptor, -1 when closed, and appends through it, retrying calls that a signal
 * interrupted.
 */
#include "Platform/OS/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Platform::OS {

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path) {
  Close();
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool AppendFile::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    // The system may take only a part: after 4 of 10 bytes the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace Platform::OS
