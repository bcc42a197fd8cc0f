#pragma once
// A folder of this test process's own under the system's temporary folder. It is emptied
// when the process first asks for it, since a process that ended earlier may have had the
// same id and left its files there, and it is removed when the process ends.

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Korvane::Testing {

inline std::filesystem::path ProcessTestFolder() {
  struct Owned {
    std::filesystem::path path;
    ~Owned() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Owned folder{std::filesystem::temp_directory_path() / ("korvane-test-" + std::to_string(::getpid()))};
  static const bool fresh = [] {
    std::error_code ignored;
    std::filesystem::remove_all(folder.path, ignored);
    std::filesystem::create_directories(folder.path);
    return true;
  }();
  (void)fresh;
  return folder.path;
}

}  // namespace Korvane::Testing
