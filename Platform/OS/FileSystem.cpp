/*
 * Copies, writes and reads files over raw descriptors and holds advisory locks on them, reporting
 * failures as values. Copying and writing share the same helpers, so interrupted calls, partial
 * writes and the final flush are treated alike. The injected faults and the before-create hook are
 * process-wide state under one mutex. A copy or write that fails midway leaves the target file in
 * place, partly filled.
 */
#include "Platform/OS/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform::OS {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

// Fires once afterBytes bytes have passed in one operation. The times field counts the operations
// it still applies to; 0 or less keeps it until the faults are cleared.
struct Fault {
  FileFaultPoint point;
  std::uint64_t afterBytes;
  std::errc error;
  int times;
};

std::mutex& FaultMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

std::function<void(const std::string&)>& BeforeCreate() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The fault one operation at this point runs under, taken (and counted) as it starts.
std::optional<Fault> TakeFault(FileFaultPoint point) {
  std::lock_guard<std::mutex> lock(FaultMutex());
  std::vector<Fault>& faults = Faults();
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->point != point) continue;
    Fault taken = *it;
    // With times 2 the first operation leaves 1 and the second removes the entry, which is why the
    // fault was copied beforehand.
    if (it->times > 0 && --it->times == 0) faults.erase(it);
    return taken;
  }
  return std::nullopt;
}

void RunBeforeCreate(const std::string& path) {
  std::function<void(const std::string&)> hook;
  {
    // The hook is copied under the lock but run without it, so it may itself call functions that
    // take the mutex, such as InjectFileFault.
    std::lock_guard<std::mutex> lock(FaultMutex());
    hook = BeforeCreate();
  }
  if (hook) hook(path);
}

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// How many of `count` bytes an operation may still pass before its fault fires.
std::size_t Allowed(const std::optional<Fault>& fault, std::uint64_t done, std::size_t count) {
  if (!fault) return count;
  // With afterBytes 100, 80 bytes done and 64 asked for, 20 may pass; the next call gets 0 and the
  // fault fires.
  if (done >= fault->afterBytes) return 0;
  const std::uint64_t left = fault->afterBytes - done;
  return left < count ? static_cast<std::size_t>(left) : count;
}

// read(2) with the fault applied; -1 with `error` set on failure.
long ReadSome(int fd, char* buffer, std::size_t count, const std::optional<Fault>& fault, std::uint64_t done,
              std::error_code& error) {
  const std::size_t allowed = Allowed(fault, done, count);
  // The fault is tested before reading, so one set exactly at the file's length gives an error
  // instead of the end of the file.
  if (allowed == 0 && fault) {
    error = std::make_error_code(fault->error);
    return -1;
  }
  for (;;) {
    const ssize_t got = ::read(fd, buffer, allowed);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    error = LastError();
    return -1;
  }
}

// Writes all of the bytes (with the fault applied); false with `error` set on failure.
bool WriteAll(int fd, const char* bytes, std::size_t count, const std::optional<Fault>& fault, std::uint64_t& done,
              std::error_code& error) {
  while (count > 0) {
    const std::size_t allowed = Allowed(fault, done, count);
    if (allowed == 0) {
      error = std::make_error_code(fault->error);
      return false;
    }
    const ssize_t wrote = ::write(fd, bytes, allowed);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return false;
    }
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
    done += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

int CreateExclusive(const std::string& path, std::error_code& error) {
  RunBeforeCreate(path);
  // O_EXCL makes the existence check and the creation one step: a file that the hook puts at the
  // path gives an error and is not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) error = LastError();
  return fd;
}

// Flushes to the system and closes; the first error of the two, or the one already held.
void FinishWrite(int fd, std::error_code& error) {
  // The flush is skipped once there is an error, but the close runs on every path so that the
  // descriptor is not leaked.
  if (!error && ::fsync(fd) != 0) error = LastError();
  if (::close(fd) != 0 && !error) error = LastError();
}

// Copies everything from `in` to `out` and closes both; the first error lands in `error`.
void CopyAndClose(int in, int out, std::error_code& error) {
  // Taken once per copy, not per chunk, so afterBytes counts over the whole file.
  const std::optional<Fault> readFault = TakeFault(FileFaultPoint::CopyRead);
  const std::optional<Fault> writeFault = TakeFault(FileFaultPoint::CopyWrite);
  std::vector<char> buffer(kCopyChunk);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  for (;;) {
    const long got = ReadSome(in, buffer.data(), buffer.size(), readFault, read, error);
    if (got <= 0) break;
    read += static_cast<std::uint64_t>(got);
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got), writeFault, written, error)) break;
  }
  ::close(in);
  FinishWrite(out, error);
}

}  // namespace

FileHold::~FileHold() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so only one object closes it and thereby lets go of the
// lock.
FileHold::FileHold(FileHold&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Compares device and inode, so a file deleted and recreated under the same path does not match.
// Nothing held, or nothing at the path, gives false.
bool FileHold::IsFileAt(const std::string& path) const {
  struct stat held {};
  struct stat there {};
  return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
         held.st_ino == there.st_ino;
}

FileHold TryHoldFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the caller then gets an
  // empty hold.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {};
  }
  return FileHold(fd);
}

FileCreateResult CopyFileExclusive(const std::string& from, const std::string& to, FileHold* hold) {
  FileCreateResult result;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    result.error = LastError();
    return result;
  }
  const int out = CreateExclusive(to, result.error);
  if (out < 0) {
    ::close(in);
    return result;
  }
  result.created = true;
  if (hold != nullptr) {
    // Locked before the first byte; a second descriptor keeps the lock past the close below.
    // Should another have locked it first, the caller learns it from IsFileAt.
    (void)::flock(out, LOCK_EX | LOCK_NB);
    const int kept = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) *hold = FileHold(kept);
  }
  CopyAndClose(in, out, result.error);
  return result;
}

FileCreateResult CopyFileOver(const std::string& from, const std::string& to) {
  FileCreateResult result;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    result.error = LastError();
    return result;
  }
  // Without O_CREAT a missing target is an error. The old contents are gone from here on, even
  // when the copy then fails.
  const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) {
    result.error = LastError();
    ::close(in);
    return result;
  }
  CopyAndClose(in, out, result.error);
  return result;
}

FileCreateResult WriteFileExclusive(const std::string& path, std::string_view bytes) {
  FileCreateResult result;
  const int out = CreateExclusive(path, result.error);
  if (out < 0) return result;
  result.created = true;
  // Taken after the create, so a failed create uses up no Write fault.
  const std::optional<Fault> fault = TakeFault(FileFaultPoint::Write);
  std::uint64_t written = 0;
  WriteAll(out, bytes.data(), bytes.size(), fault, written, result.error);
  FinishWrite(out, result.error);
  return result;
}

FileReadOutcome ReadFileChunks(const std::string& path, std::size_t chunkSize,
                               const std::function<void(const char* bytes, std::size_t count)>& sink) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FileReadOutcome::CannotOpen;
  const std::optional<Fault> fault = TakeFault(FileFaultPoint::Read);
  // A buffer of 0 bytes would make read return 0 and look like the end of the file.
  std::vector<char> buffer(chunkSize == 0 ? 1 : chunkSize);
  std::uint64_t done = 0;
  FileReadOutcome outcome = FileReadOutcome::Done;
  for (;;) {
    std::error_code error;
    const long got = ReadSome(in, buffer.data(), buffer.size(), fault, done, error);
    if (got < 0) {
      outcome = FileReadOutcome::ReadError;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
    // The bytes are valid only during the call, since the buffer is reused. Chunks already passed
    // on are not taken back when a later read fails.
    sink(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(in);
  return outcome;
}

void InjectFileFault(FileFaultPoint point, std::uint64_t afterBytes, std::errc error, int times) {
  std::lock_guard<std::mutex> lock(FaultMutex());
  Faults().push_back(Fault{point, afterBytes, error, times});
}

void SetBeforeCreateHook(std::function<void(const std::string& path)> hook) {
  std::lock_guard<std::mutex> lock(FaultMutex());
  BeforeCreate() = std::move(hook);
}

void ClearFileFaults() {
  std::lock_guard<std::mutex> lock(FaultMutex());
  Faults().clear();
  BeforeCreate() = nullptr;
}

}  // namespace Platform::OS
