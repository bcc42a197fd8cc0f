#pragma once
// Replacing a file whole or not at all.

#include <string>
#include <string_view>

namespace Korvane {

// Writes a new file beside `path` and renames it over `path`, so a write that fails part-way
// (a full disk, a crash) leaves the old file whole. The temporary name is unique, so two
// processes writing the same file at once never write into each other's temporary. True
// when `path` now holds the bytes; on failure the temporary is gone again.
bool ReplaceFileWith(const std::string& path, std::string_view bytes);

}  // namespace Korvane
