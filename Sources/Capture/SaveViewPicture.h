#pragma once
// The picture of the host's window in front, saved by the host as a PNG into a temporary
// file and read back; the file never stays behind. Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane {

// directSave true: the host's save is called here with the flag bytes 0, 1, 1, 0 (plans
// and windows other than the 3D window); false: through SavePicture with every flag 0 (3D
// pictures). False with the reason in error; true with the file's bytes.
[[nodiscard]] bool SaveViewPicture(bool directSave, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace Korvane
