#pragma once
// The simulated host's renderer. The 3D window shows the open project's elements as their
// 3D bounding boxes, drawn face by face in perspective with a depth buffer and shaded by
// the light falling on each face and by distance; the floor plan shows them from above as
// flat rectangles. Pictures are 24-bit BGR.
//
// Colours follow the host's contract for element highlights: a highlighted element is its
// highlight colour times the shading, any other element the colour for the others (when
// one is given) times the shading, over the same background at the same size. The 3D
// window's renderer also hands back which element it drew at each pixel.

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ViewPictureCalls.h"
#include "Platform/Imaging/Bitmap.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace HostSim {

// Background and floor-plan element colours, blue, green, red.
inline constexpr std::uint8_t kRenderBackground[3] = {240, 232, 222};
inline constexpr std::uint8_t kRenderElement[3] = {70, 70, 70};

// One element of the 3D window: its box, its GUID and its own colour (blue, green, red).
struct SceneElement {
  API_Box3D box;
  API_Guid guid;
  std::array<std::uint8_t, 3> colour{};
  // Windows and doors sit in their walls' boxes; where the two meet, the hosted one shows.
  bool hosted = false;
};

// Highlight colours in force for one picture.
struct HighlightColours {
  std::map<API_Guid, API_RGBAColor> highlighted;
  std::optional<API_RGBAColor> others;
};

struct RenderedWindow {
  Platform::Imaging::Bitmap picture;
  // Per pixel, rows top to bottom: the index into the scene of the element drawn there,
  // -1 for the background.
  std::vector<std::int32_t> elementAt;
};

// The 3D window's picture, window.hSize x window.vSize window units at displayScale pixels
// each. The camera looks from the projection's camera towards its target with its view
// cone across the width. The window zoom scales the picture about its top-left corner and
// moves it by the displacement in window units (x to the right, y up):
//   pixel x = displayScale * (hSize / 2 * xRatio * (1 + across) + dx)
//   pixel y = displayScale * (vSize / 2 * yRatio * (1 - up) - dy)
// where across and up run from -1 to 1 over the unzoomed window. So the zoom multiplied by
// n with the displacement n * d - (c * hSize, -r * vSize) shows tile (c, r) of the picture
// magnified n times. A camera inside a box sees only that box. highlight null: every
// element in its own colour.
RenderedWindow Render3DWindow(const std::vector<SceneElement>& scene, const API_3DProjectionInfo& projection,
                              const API_3DWindowInfo& window, double displayScale, const HighlightColours* highlight);

// The floor plan's picture: the zoom box fitted into width x height from above.
Platform::Imaging::Bitmap RenderFloorPlan(const std::vector<API_Box3D>& boxes, const API_Box& zoom,
                                          std::int32_t width, std::int32_t height);

// A window with nothing drawn.
Platform::Imaging::Bitmap RenderBlank(std::int32_t width, std::int32_t height);

// The picture file of a kind (16 PNG, 17 BMP, 19 JPEG); false for another kind or when the
// encoder fails.
bool EncodePictureFile(const Platform::Imaging::Bitmap& picture, std::int32_t kind, std::vector<std::uint8_t>& out);

}  // namespace HostSim
