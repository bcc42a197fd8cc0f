#include "Shell/LogFolderCopy.h"

#include "Shell/Logger.h"

#include <fstream>

namespace Korvane {

std::string WriteLogFolderCopy(const std::string& name, std::span<const std::uint8_t> bytes) {
  try {
    const std::string folder = Logger::Instance().Folder();
    if (folder.empty()) return {};
    const char last = folder.back();
    const std::string path = folder + ((last == '/' || last == '\\') ? "" : "/") + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return {};
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? path : std::string();
  } catch (...) {
    return {};
  }
}

}  // namespace Korvane
