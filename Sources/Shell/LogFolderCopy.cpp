#include "Shell/LogFolderCopy.h"

#include "Shell/FileReplace.h"
#include "Shell/Logger.h"

#include <string_view>

namespace Korvane {

std::string WriteLogFolderCopy(const std::string& name, std::span<const std::uint8_t> bytes) {
  try {
    const std::string folder = Logger::Instance().Folder();
    if (folder.empty()) return {};
    const char last = folder.back();
    const std::string path = folder + ((last == '/' || last == '\\') ? "" : "/") + name;
    // Replaced whole or not at all: a full disk leaves the previous copy as it was, and a
    // second ARCHICAD writing the same copy never renames a file this one is still writing.
    if (!ReplaceFileWith(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return {};
    return path;
  } catch (...) {
    return {};
  }
}

}  // namespace Korvane
