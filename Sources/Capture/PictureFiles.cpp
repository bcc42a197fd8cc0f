#include "Capture/PictureFiles.h"

#include <filesystem>
#include <fstream>

namespace Korvane {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || std::uint64_t(size) > kMaxReadFileBytes) return {};
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in || in.gcount() != size) return {};
  } catch (...) {
    return {};
  }
  return bytes;
}

}  // namespace Korvane
