/*
 * Captures the 3D window into a temporary JPEG and describes the canvas and crop that go with it.
 * Extract checks the window, reads the render aspect and window settings, has the host save a
 * native picture and lets HighResolution swap in a tiled one if the native is too small. A
 * TempPictureFile owns the picture throughout, and its path reaches the caller in the final step.
 * Failures of the window check, the projection read or the native save end the extraction; unread
 * render or window settings and failed tiling merely reduce the result.
 */
#include "Capture/ViewExtractor.h"

#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "Capture/TiledCapture.h"
#include "Platform/OS/CLocaleFormat.h"
#include "Shell/Logger.h"

#include <algorithm>
#include <string>

namespace Korvane {
namespace {

std::string Rect(const std::int16_t r[4]) {
  return "[t=" + std::to_string(r[0]) + ",l=" + std::to_string(r[1]) + ",b=" + std::to_string(r[2]) +
         ",r=" + std::to_string(r[3]) + "]";
}

std::string Colour(const double c[3]) {
  return Platform::OS::FormatCLocale("(%f,%f,%f)", c[0], c[1], c[2]);
}

std::string Size(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The defaults mean that the native picture was kept: multiplying the canvas by a factor of 1
// changes nothing.
struct HighResult {
  bool tiled = false;
  std::int32_t factor = 1;
};

// Replaces the native picture by a tiled capture n times larger when its long edge (the
// one that survives the safe-frame crop) falls short of the target. The native picture
// stays on every failure; the window settings are back as they were.
HighResult HighResolution(const ExtractOptions& options, const API_3DWindowInfo& window, bool hasAspect,
                          std::int32_t aw, std::int32_t ah, TempPictureFile& picture) {
  std::int32_t pw = 0;
  std::int32_t ph = 0;
  // Measured from the saved file, as the picture's pixels need not match the window units.
  if (!ViewExtractor::ReadPictureSize(picture.Path(), pw, ph)) {
    LogWarn("ViewExtractor: high-res: native save undecodable; cannot size the tile grid - shipping the native "
            "capture");
    return {};
  }
  std::int32_t longEdge = std::max(pw, ph);
  if (hasAspect) {
    const SafeFrame frame = SafeFrameRect(pw, ph, aw, ah);
    // The crop decides what is left: a 1920 x 1080 picture at 1:1 keeps 1080 x 1080, so its long
    // edge counts as 1080, not 1920.
    if (frame.changed && frame.width > 0 && frame.height > 0) longEdge = std::max(frame.width, frame.height);
  }
  const std::int32_t target = options.highResLongEdge;
  if (longEdge >= target) {
    LogInfo("ViewExtractor: high-res: native save " + Size(pw, ph) + " ships long edge " + std::to_string(longEdge) +
            " >= target " + std::to_string(target) + "; no tiling needed");
    return {};
  }
  // Rounds the quotient up: target 3000 over 1080 gives 4079 / 1080 = 3, so 3240 pixels. At the
  // cap of 4 the result may still fall short of the target. The division can't be by zero, since
  // ReadPictureSize accepts positive sizes alone.
  const std::int32_t n = std::clamp((target + longEdge - 1) / longEdge, 2, 4);
  LogInfo("ViewExtractor: high-res: native ships " + std::to_string(longEdge) + " < target " + std::to_string(target) +
          "; tiling " + std::to_string(n) + "x" + std::to_string(n));

  std::vector<std::uint8_t> jpeg;
  std::int32_t width = 0;
  std::int32_t height = 0;
  const GSErrCode err = TiledCapture::Capture(window, n, jpeg, width, height);
  if (err != 0 || jpeg.empty()) {
    LogWarn("ViewExtractor: tiled capture failed (err=" + std::to_string(err) +
            "); shipping the native capture (window restored)");
    return {};
  }
  GS::UniString stitchedPath;
  if (ViewExtractor::TempPicturePath("", "jpg", stitchedPath) != 0) return {};
  // Owns the new file before it is written, so a partly written one is deleted when the write
  // fails.
  TempPictureFile stitched(stitchedPath);
  if (!WriteFileBytes(stitched.Path().ToUtf8(), jpeg)) {
    LogWarn("ViewExtractor: could not persist the stitched JPEG; shipping the native capture");
    return {};
  }
  // The native file is deleted here, after its replacement is complete; Release keeps the stitched
  // guard from deleting the file just handed over.
  picture.Reset(stitched.Release());
  return {true, n};
}

}  // namespace

// A failed host call counts as not being the 3D window; use Ensure3DWindow where the two cases
// must be told apart.
bool IsCurrent3DWindow() {
  API_WindowInfo window{};
  return HostCallGetCurrentWindow(window) == 0 && window.typeID == HostWindowKind::Model3D;
}

namespace ViewExtractor {

GSErrCode Ensure3DWindow() {
  API_WindowInfo window{};
  if (const GSErrCode err = HostCallGetCurrentWindow(window); err != 0) {
    LogError("ViewExtractor: GetCurrentWindow failed");
    return err;
  }
  if (window.typeID == HostWindowKind::Model3D) return 0;
  LogWarn("ViewExtractor: current window is not 3D; aborting");
  return kNot3DWindow;
}

// The projection itself is dropped; callers learn just whether the host can supply one.
GSErrCode GetProjection() {
  API_3DProjectionInfo projection{};
  const GSErrCode err = HostCallGet3DProjectionSets(projection);
  if (err != 0) LogError("ViewExtractor: Get3DProjectionSets failed");
  return err;
}

GSErrCode ApplyWindowInfo(const API_3DWindowInfo& window) {
  // Works on a copy because the record is const and callers reuse it, for the next tile or for the
  // final restore.
  API_3DWindowInfo applied = window;
  applied.flag0 = 1;
  applied.flag6 = 1;
  const GSErrCode err = HostCallChange3DWindowSets(applied);
  if (err != 0) LogWarn("ViewExtractor: Change3DWindowSets (ApplyWindowInfo) failed");
  // Runs even after a failed apply, whose error still takes precedence in the result.
  const GSErrCode rebuilt = HostCallRebuildDatabase();
  return err != 0 ? err : rebuilt;
}

bool ProbeRenderSettings(bool& hasAspect, std::int32_t& aspectWidth, std::int32_t& aspectHeight) {
  hasAspect = false;
  aspectWidth = 0;
  aspectHeight = 0;
  API_RendImage r{};
  if (const GSErrCode err = HostCallGetRenderingSets(1, r); err != 0) {
    LogWarn("ViewExtractor: RendImage probe: GetRenderingSets failed, err=" + std::to_string(err));
    return false;
  }
  // Noted before the delete, because the log line below still reports whether there was a file.
  const bool hasFile = r.bkgPictFile != nullptr;
  delete r.bkgPictFile;  // the host's copy is ours to release
  r.bkgPictFile = nullptr;
  LogInfo("ViewExtractor: RendImage probe: hSize=" + std::to_string(r.hSize) + " vSize=" + std::to_string(r.vSize) +
          " outResolution=" + std::to_string(r.outResolution) + " proportional=" + (r.proportional ? "1" : "0") +
          " scaleType=" + std::to_string(r.scaleType) + " bkgScaleType=" + std::to_string(r.bkgScaleType) +
          " partialRendering=" + (r.partialRendering ? "1" : "0") + " partialRect=" + Rect(r.partialRect) +
          " bkgPict=" + (r.bkgPict ? "1" : "0") + " bkgSkyRGB=" + Colour(r.skyRGB) + " bkgEarthRGB=" +
          Colour(r.earthRGB) + " bkgPictRect=" + Rect(r.bkgPictRect) + " bkgResolution=" +
          std::to_string(r.bkgResolution) + " bkgPictFile=" + (hasFile ? "set" : "null"));
  // The sizes are returned for any scale type, so callers must test hasAspect before they use them
  // as an aspect.
  hasAspect = r.scaleType == 1;
  aspectWidth = r.hSize;
  aspectHeight = r.vSize;
  return true;
}

bool ReadPictureSize(const GS::UniString& path, std::int32_t& width, std::int32_t& height) {
  width = 0;
  height = 0;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path.ToUtf8());
  return !bytes.empty() && ProbeJpegSize(bytes, width, height) && width > 0 && height > 0;
}

ExtractedView Extract(const ExtractOptions& options) {
  ExtractedView view;
  if (const GSErrCode err = Ensure3DWindow(); err != 0) {
    view.error = err;
    return view;
  }
  bool hasAspect = false;
  std::int32_t aw = 0;
  std::int32_t ah = 0;
  // Not fatal: without render settings the picture ships uncropped.
  if (!ProbeRenderSettings(hasAspect, aw, ah)) hasAspect = false;

  API_3DWindowInfo window{};
  // Also not fatal: the canvas stays 0 x 0, which rules out tiling below and makes SafeFrameRect
  // answer unchanged.
  const bool windowRead = HostCallGet3DWindowSets(window) == 0;
  std::int32_t W = windowRead ? window.hSize : 0;
  std::int32_t H = windowRead ? window.vSize : 0;

  if (const GSErrCode err = GetProjection(); err != 0) {
    view.error = err;
    return view;
  }
  GS::UniString nativePath;
  if (const GSErrCode err = TempPicturePath("", "jpg", nativePath); err != 0) {
    view.error = err;
    return view;
  }
  // From here the file is deleted on every road that does not hand it to the caller,
  // also when the host wrote it and then answered an error.
  TempPictureFile picture(nativePath);
  if (const GSErrCode err = SavePicture(picture.Path(), HostPictureKind::Jpeg); err != 0) {
    view.error = err;
    return view;
  }

  bool tiled = false;
  if (windowRead && W > 0 && H > 0) {
    const HighResult high = HighResolution(options, window, hasAspect, aw, ah, picture);
    tiled = high.tiled;
    // Keeps the canvas in step with the picture: an 800 x 600 window tiled with factor 3 becomes
    // 2400 x 1800.
    W *= high.factor;
    H *= high.factor;
  }
  view.canvasWidth = W;
  view.canvasHeight = H;
  if (hasAspect) {
    // Computed on the enlarged canvas, after tiling. The crop is recorded for the caller and not
    // made here, so the file still holds the full capture.
    const SafeFrame frame = SafeFrameRect(W, H, aw, ah);
    if (frame.changed) {
      view.safeFramePending = true;
      view.safeFrame = frame;
      view.renderAspectWidth = aw;
      view.renderAspectHeight = ah;
      LogInfo("ViewExtractor: safe-frame crop pending: capture " + Size(W, H) + " -> " +
              Size(frame.width, frame.height) + " at (" + std::to_string(frame.x) + "," + std::to_string(frame.y) +
              "), render aspect " + std::to_string(aw) + ":" + std::to_string(ah));
    }
  }
  LogInfo(std::string("ViewExtractor: captured current 3D view to temp JPEG (") +
          (tiled ? "tiled high-res)" : "WYSIWYG)"));
  // Ownership passes to the caller here; any return before this point deletes the file.
  view.picturePath = picture.Release();
  return view;
}

}  // namespace ViewExtractor
}  // namespace Korvane
