/*
 * Makes numbered temporary picture paths, has the host save into them and deletes the files
 * afterwards. A path from TempPicturePath is typically given to a TempPictureFile, which owns the
 * file until Release passes it on. An empty path means that nothing is owned.
 */
#include "Capture/TempPicture.h"

#include "Capture/PictureFiles.h"
#include "Shell/Logger.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace Korvane {
namespace {

std::atomic<std::uint32_t> tempPictureCounter{0};

}  // namespace

std::string NextTempPictureName(const std::string& extension) {
  // fetch_add returns the old value, hence the + 1; two callers can't draw the same number until
  // the counter wraps.
  const unsigned number = tempPictureCounter.fetch_add(1) + 1;
  char name[64];
  std::snprintf(name, sizeof name, "KVN_scene_%u.", number);
  return name + extension;
}

namespace ViewExtractor {

// The number is used up even when the folder lookup fails, and path is written on success alone.
GSErrCode TempPicturePath(const std::string& folder, const std::string& extension, GS::UniString& path) {
  const std::string name = NextTempPictureName(extension);
  std::string base = folder;
  if (base.empty()) {
    GS::UniString temporary;
    const GSErrCode err = HostCallGetSpecialFolder(kHostSpecialFolderTemporary, temporary);
    if (err != 0) {
      LogError("ViewExtractor: cannot resolve temp folder");
      return err;
    }
    base = temporary.ToUtf8();
  }
  path = GS::UniString::FromUtf8((std::filesystem::path(base) / name).string());
  return 0;
}

GSErrCode SavePicture(const GS::UniString& path, std::int32_t kind) {
  API_FileSavePars file;
  file.fileTypeID = kind;
  file.path = path;
  API_SavePars_Picture pars;
  pars.colorDepth = 6;
  const GSErrCode err = HostCallSavePicture(file, pars);
  if (err != 0) LogError("ViewExtractor: ProjectOperation_Save (picture) failed");
  return err;
}

}  // namespace ViewExtractor

void RemovePictureFile(const GS::UniString& path) {
  const std::string utf8 = path.ToUtf8();
  if (utf8.empty()) return;
  try {
    std::error_code ignored;
    std::filesystem::remove(Utf8ToWidePath(utf8), ignored);
  } catch (...) {
    // A path that is not UTF-8 names no file the add-on made.
  }
}

void TempPictureFile::Remove() {
  RemovePictureFile(path_);
  // Cleared so that a later Remove or the destructor doesn't delete a file made under the same
  // name since.
  path_ = GS::UniString();
}

void TempPictureFile::Reset(GS::UniString path) {
  // The old file goes first, so a path equal to the one held would lose its file.
  Remove();
  path_ = std::move(path);
}

GS::UniString TempPictureFile::Release() {
  GS::UniString path = std::move(path_);
  // Set empty explicitly, because a moved-from string need not be empty and the destructor deletes
  // whatever is named here.
  path_ = GS::UniString();
  return path;
}

}  // namespace Korvane
