#pragma once
// The picture side of the host's view domain: the window in front, the 3D window's
// projection, window zoom and style, the 3D window's framing of elements, the floor plan's
// stories and zoom, the rendering settings, element highlights in the 3D window, the
// host's special folders and the save of the window in front as a picture file. Reached through HostViewCalls::pictures; main thread only, like the host;
// NotAvailable without an entry.
//
// The records keep the host's own byte layouts: the add-on touches only the fields named
// here and carries the rest over as read, so every other byte is kept as an opaque block.

#include "Platform/GS/UniString.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/HostTable.h"
#include "Platform/Host/ProjectCalls.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// Window kinds of the window record.
namespace HostWindowKind {
inline constexpr std::int32_t FloorPlan = 1;
inline constexpr std::int32_t Model3D = 4;
}  // namespace HostWindowKind

// The window in front (1624 bytes): its kind first.
struct API_WindowInfo {
  std::int32_t typeID = 0;
  std::uint8_t rest[1620] = {};
};
static_assert(sizeof(API_WindowInfo) == 1624);

// The 3D projection settings (352 bytes). Angles in radians, lengths in metres.
struct API_3DProjectionInfo {
  std::uint8_t isPersp = 0;  // 0
  std::uint8_t head[7] = {};
  std::uint8_t reserved[32] = {};  // 8-39
  double azimuth = 0.0;            // 40
  std::uint8_t middle[40] = {};    // 48-87
  double viewCone = 0.0;           // 88
  double rollAngle = 0.0;          // 96
  double distance = 0.0;           // 104: horizontal camera distance
  double cameraZ = 0.0;            // 112
  double targetZ = 0.0;            // 120
  std::uint8_t isFixed = 0;        // 128
  std::uint8_t tail1[63] = {};     // 129-191
  double cameraX = 0.0;            // 192
  double cameraY = 0.0;            // 200
  double targetX = 0.0;            // 208
  double targetY = 0.0;            // 216
  std::uint8_t tail2[128] = {};    // 224-351
};
static_assert(sizeof(API_3DProjectionInfo) == 352);
static_assert(offsetof(API_3DProjectionInfo, azimuth) == 40 && offsetof(API_3DProjectionInfo, viewCone) == 88);
static_assert(offsetof(API_3DProjectionInfo, isFixed) == 128 && offsetof(API_3DProjectionInfo, cameraX) == 192);
static_assert(offsetof(API_3DProjectionInfo, targetY) == 216);

// The 3D window settings (40 bytes): its pixel size and its zoom.
struct API_3DWindowInfo {
  std::uint8_t flag0 = 0;   // 0
  std::uint8_t pad1 = 0;
  std::int16_t hSize = 0;   // 2
  std::int16_t vSize = 0;   // 4
  std::uint8_t flag6 = 0;   // 6
  std::uint8_t pad7 = 0;
  double xRatio = 0.0;      // 8: scale values
  double yRatio = 0.0;      // 16
  double dx = 0.0;          // 24: displacement values
  double dy = 0.0;          // 32
};
static_assert(sizeof(API_3DWindowInfo) == 40 && offsetof(API_3DWindowInfo, xRatio) == 8);

// The 3D style (696 bytes).
struct API_3DStyle {
  std::uint8_t head[512] = {};
  std::int32_t engine = 0;        // 512
  std::int32_t modelDisplay = 0;  // 516
  std::uint8_t middle[120] = {};  // 520-639
  std::int32_t contours = 0;      // 640
  std::uint8_t tail[52] = {};     // 644-695
};
static_assert(sizeof(API_3DStyle) == 696 && offsetof(API_3DStyle, contours) == 640);

// The rendering settings of the image (selector 1), 120 bytes. With scaleType 1 the
// rendered picture has the fixed size hSize x vSize, so its aspect is fixed too.
struct API_RendImage {
  std::int16_t hSize = 0;          // 0
  std::int16_t vSize = 0;          // 2
  std::int16_t outResolution = 0;  // 4
  std::uint8_t proportional = 0;   // 6
  std::uint8_t bkgPict = 0;        // 7: a background picture is used
  double skyRGB[3] = {};           // 8
  double earthRGB[3] = {};         // 32
  std::int16_t bkgPictRect[4] = {};  // 56: top, left, bottom, right
  std::uint8_t middle[8] = {};     // 64-71
  std::int16_t bkgResolution = 0;  // 72
  std::uint8_t pad74 = 0;
  std::uint8_t partialRendering = 0;  // 75
  std::int16_t partialRect[4] = {};   // 76: top, left, bottom, right
  std::int16_t scaleType = 0;         // 84
  std::int16_t bkgScaleType = 0;      // 86
  std::uint8_t tail[24] = {};         // 88-111
  // The background picture's file; the host's copy, which the caller deletes.
  GS::UniString* bkgPictFile = nullptr;  // 112
};
static_assert(sizeof(API_RendImage) == 120 && offsetof(API_RendImage, skyRGB) == 8);
static_assert(offsetof(API_RendImage, bkgPictRect) == 56 && offsetof(API_RendImage, bkgResolution) == 72);
static_assert(offsetof(API_RendImage, partialRendering) == 75 && offsetof(API_RendImage, scaleType) == 84);
static_assert(offsetof(API_RendImage, bkgPictFile) == 112);

// A colour of the highlight calls, each part 0..1.
struct API_RGBAColor {
  double f_red = 0.0;
  double f_green = 0.0;
  double f_blue = 0.0;
  double f_alpha = 0.0;
};

// The floor plan's zoom box, model metres.
struct API_Box {
  double xMin = 0.0;
  double yMin = 0.0;
  double xMax = 0.0;
  double yMax = 0.0;
};

// Picture kinds of the picture save.
namespace HostPictureKind {
inline constexpr std::int32_t Png = 16;
inline constexpr std::int32_t Bmp = 17;
inline constexpr std::int32_t Jpeg = 19;
}  // namespace HostPictureKind

// Special folders: 7 is the host's temporary folder.
inline constexpr std::int32_t kHostSpecialFolderTemporary = 7;

// The picture's parameters: the colour value (6: 32 bits) and four flag bytes.
struct API_SavePars_Picture {
  std::int32_t colorDepth = 0;
  std::uint8_t flags[4] = {};
};

struct HostViewPictureCalls {
  std::uint32_t structSize = sizeof(HostViewPictureCalls);

  GSErrCode (*getCurrentWindow)(API_WindowInfo* window) = nullptr;
  // Brings the window of the record's kind to the front.
  GSErrCode (*changeWindow)(const API_WindowInfo* window) = nullptr;
  GSErrCode (*get3DProjectionSets)(API_3DProjectionInfo* projection) = nullptr;
  GSErrCode (*change3DProjection)(const API_3DProjectionInfo* projection, std::int32_t flags) = nullptr;
  GSErrCode (*get3DWindowSets)(API_3DWindowInfo* window) = nullptr;
  GSErrCode (*change3DWindowSets)(const API_3DWindowInfo* window) = nullptr;
  GSErrCode (*get3DStyle)(API_3DStyle* style) = nullptr;
  GSErrCode (*change3DStyle)(const API_3DStyle* style) = nullptr;
  // Frames the 3D window on the elements.
  GSErrCode (*zoomToElements)(const std::vector<API_Guid>* elements) = nullptr;
  GSErrCode (*rebuildDatabase)() = nullptr;
  GSErrCode (*redraw)() = nullptr;
  GSErrCode (*getZoom)(API_Box* box) = nullptr;
  GSErrCode (*setZoom)(const API_Box* box) = nullptr;
  GSErrCode (*getSpecialFolder)(std::int32_t kind, GS::UniString* path) = nullptr;
  // Saves the picture of the window in front into the file (kind and path).
  GSErrCode (*savePicture)(const API_FileSavePars* file, const API_SavePars_Picture* pars) = nullptr;
  // Selector 1: the image settings.
  GSErrCode (*getRenderingSets)(std::int32_t selector, API_RendImage* settings) = nullptr;
  // Draws the listed elements in their colours in the 3D window, in place of the previous
  // highlight; nonHighlighted (may be null) colours every other element. A null
  // wireframe3D leaves the host's choice.
  GSErrCode (*setElementHighlight)(const std::map<API_Guid, API_RGBAColor>* highlighted, const bool* wireframe3D,
                                   const API_RGBAColor* nonHighlighted) = nullptr;
  GSErrCode (*clearElementHighlight)() = nullptr;
};

GSErrCode HostCallGetCurrentWindow(API_WindowInfo& window);
GSErrCode HostCallChangeWindow(const API_WindowInfo& window);
GSErrCode HostCallGet3DProjectionSets(API_3DProjectionInfo& projection);
GSErrCode HostCallChange3DProjection(const API_3DProjectionInfo& projection, std::int32_t flags = 0);
GSErrCode HostCallGet3DWindowSets(API_3DWindowInfo& window);
GSErrCode HostCallChange3DWindowSets(const API_3DWindowInfo& window);
GSErrCode HostCallGet3DStyle(API_3DStyle& style);
GSErrCode HostCallChange3DStyle(const API_3DStyle& style);
GSErrCode HostCallZoomToElements(const std::vector<API_Guid>& elements);
GSErrCode HostCallRebuildDatabase();
GSErrCode HostCallRedraw();
GSErrCode HostCallGetZoom(API_Box& box);
GSErrCode HostCallSetZoom(const API_Box& box);
GSErrCode HostCallGetSpecialFolder(std::int32_t kind, GS::UniString& path);
GSErrCode HostCallSavePicture(const API_FileSavePars& file, const API_SavePars_Picture& pars);
GSErrCode HostCallGetRenderingSets(std::int32_t selector, API_RendImage& settings);
GSErrCode HostCallSetElementHighlight(const std::map<API_Guid, API_RGBAColor>& highlighted, const bool* wireframe3D,
                                      const API_RGBAColor* nonHighlighted);
GSErrCode HostCallClearElementHighlight();
