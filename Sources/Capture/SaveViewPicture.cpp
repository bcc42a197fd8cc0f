/*
 * Has the host write its front window to a temporary PNG, then loads the bytes and deletes the
 * file. The two branches differ in the save flags and end in the same error code, so reading and
 * clean-up are shared.
 */
#include "Capture/SaveViewPicture.h"

#include "Capture/PictureFiles.h"
#include "Capture/TempPicture.h"
#include "Platform/Host/ViewPictureCalls.h"

#include <filesystem>
#include <system_error>

namespace Korvane {

bool SaveViewPicture(bool directSave, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  GS::UniString location;
  if (ViewExtractor::TempPicturePath("", "png", location) != 0) {
    error = "no temporary image path";
    return false;
  }
  GSErrCode err = 0;
  if (directSave) {
    API_FileSavePars file;
    file.fileTypeID = HostPictureKind::Png;
    file.path = location;
    API_SavePars_Picture pars;
    pars.colorDepth = 6;
    pars.flags[1] = 1;
    pars.flags[2] = 1;
    err = HostCallSavePicture(file, pars);
  } else {
    err = ViewExtractor::SavePicture(location, HostPictureKind::Png);
  }
  const std::string utf8 = location.ToUtf8();
  const std::filesystem::path path = Utf8ToWidePath(utf8);
  std::error_code ignored;
  if (err != 0) {
    error = "the picture save failed (err " + std::to_string(err) + ")";
    // The host may have written something before it answered an error, so the file is removed here
    // too.
    std::filesystem::remove(path, ignored);
    return false;
  }
  bytes = ReadFileBytes(utf8);
  // Removed before the bytes are judged, so an unreadable file goes as well; the error code
  // overload keeps a failed removal from throwing.
  std::filesystem::remove(path, ignored);
  if (bytes.empty()) {
    error = "the saved picture could not be read";
    return false;
  }
  return true;
}

}  // namespace Korvane
