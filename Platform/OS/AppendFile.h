#pragma once
// A file kept open for appending over a long time (the application log). The descriptor is
// closed on exec, so no program started meanwhile gets the file with it; each write goes to
// the end of the file in one call, and a write that fails leaves the file usable for the next.

#include <string>
#include <string_view>

namespace Platform::OS {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating it when missing) the file at the UTF-8 path; closes what was open first.
  [[nodiscard]] bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends every byte; false when the file is not open or the system refused a part of it.
  bool Write(std::string_view bytes);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace Platform::OS
