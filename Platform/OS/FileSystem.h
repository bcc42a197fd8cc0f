#pragma once
// The file copies, reads and writes whose every error matters to the caller: the snapshot
// store copies the user's project file with them and must know exactly which files it made.
// Paths are UTF-8 and reach the file system unchanged. Errors are the operating system's
// codes (their message() is the system's own text).
//
// Tests inject faults here (a disk that fills up or a read that fails part-way through), so
// the callers' clean-up can be checked against real files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace Platform::OS {

// What a call that creates a file did: the first error, and whether this call made the file
// (a failed call that made it leaves it behind for the caller to remove).
struct FileCreateResult {
  std::error_code error;
  bool created = false;

  bool Ok() const { return !error; }
};

// An advisory lock on one file, held while this object lives; the system lets go of it when
// the process ends, however it ends. A snapshot take holds its new copy until the copy's
// sidecar is written, so that pruning in another process can tell a copy still being taken
// from one that a dead take left behind.
class FileHold {
 public:
  FileHold() = default;
  explicit FileHold(int fd) : fd_(fd) {}  // takes over an open, locked descriptor
  ~FileHold();
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Whether the file at `path` is still the one held: false once it was removed or replaced.
  bool IsFileAt(const std::string& path) const;

 private:
  int fd_ = -1;
};

// Holds the file without waiting; an empty hold when someone else holds it or it cannot be
// opened.
FileHold TryHoldFile(const std::string& path);

// Copies `from` into a new file at `to`; the creation is exclusive, so anything already at
// `to` fails the call with file_exists and is left alone. With a hold, the new file is held
// from its creation on, past the end of the call.
FileCreateResult CopyFileExclusive(const std::string& from, const std::string& to, FileHold* hold = nullptr);

// Copies `from` over the file already at `to` (one the caller reserved by an exclusive
// creation); nothing is created when `to` is gone. Same fault points as CopyFileExclusive.
FileCreateResult CopyFileOver(const std::string& from, const std::string& to);

// Writes the bytes into a new file at `path` (exclusive creation as above); the write, the
// flush to the system and the close are each checked.
FileCreateResult WriteFileExclusive(const std::string& path, std::string_view bytes);

enum class FileReadOutcome { Done, CannotOpen, ReadError };

// Reads the whole file in reads of up to chunkSize bytes, handing each to the sink in order.
// ReadError when a read fails before the end of the file (the sink has seen a part only).
FileReadOutcome ReadFileChunks(const std::string& path, std::size_t chunkSize,
                               const std::function<void(const char* bytes, std::size_t count)>& sink);

// Faults for tests. A fault fires in the next `times` operations at its point (-1: every
// one) once `afterBytes` bytes have passed through that operation; the bytes before it are
// really read or written.
enum class FileFaultPoint {
  CopyRead,   // reading the source of CopyFileExclusive and CopyFileOver
  CopyWrite,  // writing their target (no_space_on_device: a full disk)
  Read,       // ReadFileChunks
  Write,      // WriteFileExclusive
};
void InjectFileFault(FileFaultPoint point, std::uint64_t afterBytes, std::errc error, int times = 1);
// Called with the target path right before CopyFileExclusive or WriteFileExclusive creates
// it: lets a test put something at a name between the caller's choice and the creation.
void SetBeforeCreateHook(std::function<void(const std::string& path)> hook);
void ClearFileFaults();

}  // namespace Platform::OS
