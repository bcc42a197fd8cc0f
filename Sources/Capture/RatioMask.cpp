/*
 * Drives the host through two highlighted captures of the 3D window and turns them into a mask
 * PNG. Build runs the sequence: CollectColours gives the elements their colours, HighlightScope
 * captures them once in those colours and once in white, and the pixel functions divide, snap,
 * enlarge and crop the pair before it is encoded and written. EngineSwitch and HighlightScope
 * record what was changed in the host and undo it in their destructors, so the early returns in
 * Build need no cleanup of their own, but the order in which the two are declared matters.
 */
#include "Capture/RatioMask.h"

#include "Capture/BmpReader.h"
#include "Capture/MaskPalette.h"
#include "Capture/MaskPixels.h"
#include "Capture/PictureFiles.h"
#include "Capture/PngEncoder.h"
#include "Capture/TempPicture.h"
#include "Capture/ViewExtractor.h"
#include "Foundation/FixedDecimals.h"
#include "Shell/LogFolderCopy.h"
#include "Shell/Logger.h"

#include <map>
#include <string>

namespace Korvane {
namespace {

using RatioMask::kPaletteSize;

constexpr std::int32_t kVectorialEngine = 0;
constexpr std::int32_t kOpenGlEngine = 1;
constexpr std::int32_t kCoverThreshold = 4;    // a white capture darker than this decides nothing
constexpr std::int32_t kWhiteThreshold = 250;  // brighter than this in every channel is background
constexpr std::int32_t kMaxPaletteError = 64;
// Per-element colours run from index 15 to the palette's end, then wrap.
constexpr std::int32_t kElementColours = kPaletteSize - RatioMask::kFirstElementColour;

using ColourMap = std::map<API_Guid, API_RGBAColor>;

// Scales bytes to the 0 to 1 range, so 51 becomes 0.2, with the fourth component fixed at 1.
API_RGBAColor HostColour(const RatioMask::Rgb& rgb) {
  return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0};
}
const API_RGBAColor kWhite{1.0, 1.0, 1.0, 1.0};

std::string Size(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The vectorial engine draws no highlights: the capture pair runs on the OpenGL engine and
// the user's style comes back afterwards, on every way out.
class EngineSwitch {
 public:
  EngineSwitch() = default;
  EngineSwitch(const EngineSwitch&) = delete;
  EngineSwitch& operator=(const EngineSwitch&) = delete;
  ~EngineSwitch() {
    // The style is put back only if Begin really changed it; otherwise kept_ may hold nothing
    // useful, for example after a failed read.
    if (!switched_) return;
    try {
      if (HostCallChange3DStyle(kept_) != 0) {
        LogError("RatioMask: could NOT restore the original 3D style - restore it manually via the 3D Styles dialog");
      }
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }

  // False when the switch was needed and failed.
  bool Begin() {
    // A style that cannot be read counts as needing no switch, and the captures go ahead under the
    // current engine.
    if (HostCallGet3DStyle(kept_) != 0 || kept_.engine != kVectorialEngine) return true;
    // Works on a copy, so that only the engine differs from the user's style and kept_ stays
    // intact for the restore.
    API_3DStyle openGl = kept_;
    openGl.engine = kOpenGlEngine;
    if (HostCallChange3DStyle(openGl) != 0) {
      LogWarn("RatioMask: vectorial engine active and the OpenGL switch failed; skipping mask (highlights would not "
              "render)");
      return false;
    }
    // Set only after the host accepted the change, since the destructor acts on this flag.
    switched_ = true;
    LogInfo("RatioMask: switched the current style to the OpenGL engine for the capture pair (restored afterwards)");
    return true;
  }

 private:
  API_3DStyle kept_{};
  bool switched_ = false;
};

// Once a highlight was set, it is cleared and the view redrawn on every way out.
class HighlightScope {
 public:
  HighlightScope() = default;
  HighlightScope(const HighlightScope&) = delete;
  HighlightScope& operator=(const HighlightScope&) = delete;
  ~HighlightScope() {
    if (!set_) return;
    try {
      // Clearing comes before the redraw, so that the window is drawn again without the highlight.
      HostCallClearElementHighlight();
      HostCallRedraw();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }

  // The 3D window with the elements of the map in their colours and every other element
  // in `others`, as a bitmap file's bytes.
  bool Capture(const ColourMap& colours, const API_RGBAColor& others, std::vector<std::uint8_t>& bmp) {
    // Set before the host call, so that a highlight call that reports failure is still followed by
    // a clear.
    set_ = true;
    const bool wireframe = false;
    if (HostCallSetElementHighlight(colours, &wireframe, &others) != 0) return false;
    // The redraw has to come between setting the highlight and saving, or the bitmap could still
    // show the previous colours.
    HostCallRedraw();
    return RatioMask::SaveWindowBmp(bmp);
  }

 private:
  bool set_ = false;
};

// The two maps hold the same elements, so both captures highlight the same set. The used flags
// tell MapToPalette which palette indexes may appear in the mask; a pixel nearest to any other
// index turns white.
struct MaskColours {
  ColourMap mask;   // capture A
  ColourMap white;  // capture B
  std::vector<bool> used = std::vector<bool>(std::size_t(kPaletteSize), false);
  bool wrapped = false;
  std::int32_t categories = 0;
};

// Every element the host shows in 3D, by the listed types, in category or element colours.
MaskColours CollectColours(bool splitInstances) {
  MaskColours colours;
  // Indexed by category, so CategoryOf must return a value from 0 to kOtherCategory.
  std::vector<bool> categorySeen(std::size_t(RatioMask::kOtherCategory) + 1, false);
  std::int32_t next = RatioMask::kFirstElementColour;
  for (const API_ElemTypeID type : RatioMask::kQueriedTypes) {
    API_ElemType elemType;
    elemType.typeID = type;
    std::vector<API_Guid> elements;
    // A type whose list cannot be fetched is passed over just like one without elements, and
    // neither counts as a category.
    if (HostCallGetElementList(elemType, elements, HostElemFilter::In3D) != 0 || elements.empty()) continue;
    const std::int32_t category = RatioMask::CategoryOf(type);
    if (!categorySeen[std::size_t(category)]) {
      categorySeen[std::size_t(category)] = true;
      ++colours.categories;
    }
    for (const API_Guid& element : elements) {
      std::int32_t index = category;
      if (splitInstances) {
        // Tested before an index is taken, not after, so exactly kElementColours elements fill the
        // range without setting wrapped. One more element starts again at kFirstElementColour and
        // shares its colour with the first.
        if (next >= kPaletteSize) {
          next = RatioMask::kFirstElementColour;
          colours.wrapped = true;
        }
        index = next++;
      }
      colours.used[std::size_t(index)] = true;
      colours.mask[element] = HostColour(RatioMask::PaletteColour(index));
      colours.white[element] = kWhite;
    }
  }
  return colours;
}

// Reads four bytes, lowest first, so 36 00 00 00 in hex gives 54. A buffer that is too short gives
// 0, which lets the log line below cope with a truncated file.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  if (bytes.size() < at + 4) return 0;
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

// The header of a bitmap that did not decode, for the log, and the file itself for a look.
void ReportUndecodableBitmap(const std::vector<std::uint8_t>& bmp) {
  std::string magic = "??";
  if (bmp.size() >= 2) magic = {char(bmp[0]), char(bmp[1])};
  // The fields are logged raw. The one at offset 26 packs two 16-bit values, planes in the low
  // half and bits per pixel in the high half: 1 plane at 24 bits shows as 1572865. A negative
  // height, used for top-down rows, shows as a number just below 2^32.
  LogError("RatioMask: BMP decode failed; header: size=" + std::to_string(bmp.size()) + " magic=" + magic +
           " dataOff=" + std::to_string(U32At(bmp, 10)) + " hdrSize=" + std::to_string(U32At(bmp, 14)) +
           " w=" + std::to_string(U32At(bmp, 18)) + " h=" + std::to_string(U32At(bmp, 22)) +
           " bppPlanes=" + std::to_string(U32At(bmp, 26)) + " compr=" + std::to_string(U32At(bmp, 30)));
  WriteLogFolderCopy("ratio_fail_a.bmp", bmp);
}

// Works on a copy of the result, so a category count already found survives while the error is set
// and the path emptied. Apart from the window check, every failure in Build returns through here.
MaskResult Failed(MaskResult result) {
  result.error = HostErr::GeneralError;
  result.picturePath = GS::UniString();
  return result;
}

}  // namespace

namespace RatioMask {

bool SaveWindowBmp(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  GS::UniString path;
  if (ViewExtractor::TempPicturePath("", "bmp", path) != 0) return false;
  // The guard exists before the host writes, so a save that fails halfway leaves no file behind.
  // The bytes are read below while it is still alive.
  const TempPictureFile file(path);
  if (const GSErrCode err = ViewExtractor::SavePicture(path, HostPictureKind::Bmp); err != 0) {
    LogError("RatioMask: BMP window save failed (err=" + std::to_string(err) + ")");
    return false;
  }
  bytes = ReadFileBytes(path.ToUtf8());
  return !bytes.empty();
}

MaskResult Build(const MaskRequest& request, std::int32_t canvasWidth, std::int32_t canvasHeight) {
  MaskResult result;
  // Checked before anything in the host is touched, and reported with its own error code so the
  // caller can tell it from a general failure.
  if (!IsCurrent3DWindow()) {
    LogWarn("RatioMask: current window is not 3D; skipping mask");
    result.error = kNot3DWindow;
    return result;
  }
  EngineSwitch engine;
  if (!engine.Begin()) return Failed(result);

  MaskColours colours = CollectColours(request.splitInstances);
  result.categoryCount = colours.categories;
  if (colours.mask.empty()) {
    LogWarn("RatioMask: no 3D-visible elements; skipping mask");
    return result;
  }
  if (colours.wrapped) {
    LogWarn("RatioMask: more than " + std::to_string(kElementColours) +
            " elements - instance colours wrapped and now repeat");
  }
  // Capture A paints every element outside the map in this category's colour. Without the mark,
  // MapToPalette would turn those pixels white.
  colours.used[std::size_t(kOtherCategory)] = true;
  LogInfo("RatioMask: highlighting " + std::to_string(colours.mask.size()) + " elements across " +
          std::to_string(colours.categories) + " categories (" +
          (request.splitInstances ? "per-instance colours" : "per-category colours") + ")");

  // Destroyed before the engine switch: the highlight goes before the style comes back.
  HighlightScope highlight;
  std::vector<std::uint8_t> bmpA;
  std::vector<std::uint8_t> bmpB;
  if (!highlight.Capture(colours.mask, HostColour(PaletteColour(kOtherCategory)), bmpA)) return Failed(result);
  // Same view with all elements in white, so what remains in this capture is the shading that
  // ComposeMask divides out of the first.
  if (!highlight.Capture(colours.white, kWhite, bmpB)) return Failed(result);

  std::int32_t wA = 0, hA = 0, wB = 0, hB = 0;
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  if (!DecodeBmp(bmpA, wA, hA, a) || !DecodeBmp(bmpB, wB, hB, b)) {
    ReportUndecodableBitmap(bmpA);
    return Failed(result);
  }
  // ComposeMask reads both buffers at the same offsets, so a pixel must mean the same spot in
  // each.
  if (wA != wB || hA != hB) {
    LogError("RatioMask: capture pair sizes diverge (" + Size(wA, hA) + " vs " + Size(wB, hB) + "); skipping mask");
    return Failed(result);
  }
  std::int32_t w = wA;
  std::int32_t h = hA;
  std::vector<std::uint8_t> mask;
  if (!ComposeMask(a, b, w, h, kCoverThreshold, mask)) return Failed(result);
  a = {};
  b = {};
  MapToPalette(mask, w, h, colours.used, kWhiteThreshold, kMaxPaletteError);

  const bool canvasKnown = canvasWidth > 0 && canvasHeight > 0;
  // Only whole multiples are enlarged: a 1920x1080 capture fits a 5760x3240 canvas with k = 3. For
  // 3840x1080 the factors are 2 and 1, so the mask keeps its size and the check below rejects it.
  if (canvasKnown && (canvasWidth != w || canvasHeight != h) && canvasWidth % w == 0 && canvasHeight % h == 0) {
    const std::int32_t k = canvasWidth / w;
    std::vector<std::uint8_t> larger;
    if (k > 1 && canvasHeight / h == k && UpscaleNearest(mask, w, h, canvasWidth, canvasHeight, larger)) {
      mask = std::move(larger);
      w *= k;
      h *= k;
      LogInfo("RatioMask: NN-upscaled x" + std::to_string(k) + " onto the stitched beauty canvas (" + Size(w, h) + ")");
    }
  }
  // Holds for enlarged and untouched masks alike: a known canvas must be matched exactly. With no
  // known canvas the capture's own size stands.
  if (canvasKnown && (canvasWidth != w || canvasHeight != h)) {
    LogError("RatioMask: capture raster " + Size(w, h) + " != beauty canvas " + Size(canvasWidth, canvasHeight) +
             " (deferred-restore invariant broken?); skipping mask");
    return Failed(result);
  }
  // The crop is laid out on the canvas, so it can be applied only once the mask has that size.
  if (!CropRgbInPlace(mask, w, h, request.crop)) {
    LogError("RatioMask: safe-frame crop does not fit the mask canvas; skipping mask (never ship unaligned)");
    return Failed(result);
  }
  // Measured after the crop, so the share describes the delivered picture and not the whole
  // window.
  result.foregroundShare = DarkPixelShare(mask, w, h, kWhiteThreshold);

  std::vector<std::uint8_t> png;
  if (!EncodeRgbPng(mask, w, h, png) || png.empty()) {
    LogError("RatioMask: PNG encode failed");
    return Failed(result);
  }
  GS::UniString path;
  if (ViewExtractor::TempPicturePath("", "png", path) != 0) {
    LogError("RatioMask: could not write the mask PNG");
    return Failed(result);
  }
  // Owns the path during the write, because WriteFileBytes may leave a partial file when it fails.
  TempPictureFile file(path);
  if (!WriteFileBytes(path.ToUtf8(), png)) {
    LogError("RatioMask: could not write the mask PNG");
    return Failed(result);
  }
  // Releasing hands the file to the caller; without it the guard would delete the finished mask on
  // return.
  result.picturePath = file.Release();
  LogInfo("RatioMask: mask ready " + Size(w, h) + " (foreground " + FixedDecimals(result.foregroundShare, 6) + ")");
  return result;
}

}  // namespace RatioMask
}  // namespace Korvane
