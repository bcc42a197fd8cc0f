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

namespace ViewExtractor {

// A new temporary picture path with the extension; an empty folder means the host's
// temporary folder (the only form the add-on uses). Returns the host error, 0 on success.
[[nodiscard]] GSErrCode TempPicturePath(const std::string& folder, const std::string& extension, GS::UniString& path);

// Saves the picture of the window in front into the file as the kind (16 PNG, 17 BMP,
// 19 JPEG) with 32-bit colour and every flag byte 0. Returns the host error.
[[nodiscard]] GSErrCode SavePicture(const GS::UniString& path, std::int32_t kind);

}  // namespace ViewExtractor

// Deletes the file a path names when it goes out of scope, unless released first: a
// temporary picture never stays behind on a road that does not hand it on.
class TempPictureFile {
 public:
  TempPictureFile() = default;
  explicit TempPictureFile(GS::UniString path) : path_(std::move(path)) {}
  ~TempPictureFile() { Remove(); }
  TempPictureFile(const TempPictureFile&) = delete;
  TempPictureFile& operator=(const TempPictureFile&) = delete;

  const GS::UniString& Path() const { return path_; }
  // Deletes the file now (a missing file is no error).
  void Remove();
  // Deletes the file now and looks after the other one instead.
  void Reset(GS::UniString path);
  // Hands the file on: it is no longer deleted here.
  GS::UniString Release();

 private:
  GS::UniString path_;
};

// Deletes the file at the host path; a missing file or an empty path is no error.
void RemovePictureFile(const GS::UniString& path);

}  // namespace Korvane
