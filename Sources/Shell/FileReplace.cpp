/*
 * Chains an exclusive create and a rename through one error code, so the first failure decides the
 * result.
 */
#include "Shell/FileReplace.h"

#include "Foundation/RandomHex.h"
#include "Platform/OS/FileSystem.h"

#include <filesystem>
#include <system_error>

namespace Korvane {

bool ReplaceFileWith(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + "." + RandomHex(4) + ".tmp";
  const Platform::OS::FileCreateResult written = Platform::OS::WriteFileExclusive(temporary, bytes);
  std::error_code error = written.error;
  if (!error) std::filesystem::rename(temporary, path, error);
  // Without `created` the name may belong to another writer's file, so it is left alone.
  if (error && written.created) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }
  return !error;
}

}  // namespace Korvane
