#include "Shell/LogFolderCopy.h"

#include "Foundation/RandomHex.h"
#include "Shell/Logger.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace Korvane {

std::string WriteLogFolderCopy(const std::string& name, std::span<const std::uint8_t> bytes) {
  try {
    const std::string folder = Logger::Instance().Folder();
    if (folder.empty()) return {};
    const char last = folder.back();
    const std::string path = folder + ((last == '/' || last == '\\') ? "" : "/") + name;
    // Written beside it first, so that a write that fails (a full disk) leaves the previous
    // copy whole rather than a broken file under its name. The name is this write's own: a
    // second ARCHICAD writing the same copy must not rename the file this one is still writing.
    const std::filesystem::path partial = std::filesystem::path(path + "." + RandomHex(4) + ".partial");
    std::error_code ec;
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
      }
      if (!out) {
        std::filesystem::remove(partial, ec);
        return {};
      }
    }
    std::filesystem::rename(partial, std::filesystem::path(path), ec);
    if (ec) {
      std::filesystem::remove(partial, ec);
      return {};
    }
    return path;
  } catch (...) {
    return {};
  }
}

}  // namespace Korvane
