#pragma once
// Temporary picture files of the add-on: their names, numbered by one process-wide
// counter, in the host's temporary folder, and the host's save of the window in front
// into such a file. Main thread (the counter itself is safe on any).

#include "Platform/GS/UniString.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <cstdint>
#include <string>

namespace Korvane {

// "KVN_scene_%u.%s" with the next number of the process (the first is 1) and the extension.
std::string NextTempPictureName(const std::string& extension);

// A new temporary picture path with the extension; an empty folder means the host's
// temporary folder (the only form the add-on uses). Returns the host error, 0 on success.
GSErrCode TempPicturePath(const std::string& folder, const std::string& extension, GS::UniString& path);

// Saves the picture of the window in front into the file as the kind (16 PNG, 17 BMP,
// 19 JPEG) with 32-bit colour and every flag byte 0. Returns the host error.
GSErrCode SavePicture(const GS::UniString& path, std::int32_t kind);

}  // namespace Korvane
