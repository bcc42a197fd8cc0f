#pragma once
// Copies of what the add-on made, kept in its logs folder for the user to look at
// (last_model.glb, last_extract.jpg, last_mask.png, ratio_fail_a.bmp). Any thread.

#include <cstdint>
#include <span>
#include <string>

namespace Korvane {

// Writes the bytes as the logs folder's file of that name, replacing it whole or not at all.
// The path written, or empty when the folder is not known yet or any step failed (nothing is
// thrown; the previous file then stays as it was).
std::string WriteLogFolderCopy(const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace Korvane
