#pragma once
// The simulated host's renderer: draws the open project's elements as their 3D bounding
// boxes, projected along the view onto a plain background, so pictures of the 3D window
// and the floor plan show the model where the view puts it. Pictures are 24-bit BGR.

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/ViewPictureCalls.h"
#include "Platform/Imaging/Bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HostSim {

// Background and element colours, blue, green, red.
inline constexpr std::uint8_t kRenderBackground[3] = {240, 232, 222};
inline constexpr std::uint8_t kRenderElement[3] = {70, 70, 70};

// The 3D window's picture: a perspective view from the projection's camera towards its
// target with its view cone across the width, then the window zoom (scale about the centre,
// displacement in shares of the picture).
Platform::Imaging::Bitmap Render3DWindow(const std::vector<API_Box3D>& boxes, const API_3DProjectionInfo& projection,
                                         const API_3DWindowInfo& window);

// The floor plan's picture: the zoom box fitted into width x height from above.
Platform::Imaging::Bitmap RenderFloorPlan(const std::vector<API_Box3D>& boxes, const API_Box& zoom,
                                          std::int32_t width, std::int32_t height);

// A window with nothing drawn.
Platform::Imaging::Bitmap RenderBlank(std::int32_t width, std::int32_t height);

// The picture file of a kind (16 PNG, 17 BMP, 19 JPEG); false for another kind or when the
// encoder fails.
bool EncodePictureFile(const Platform::Imaging::Bitmap& picture, std::int32_t kind, std::vector<std::uint8_t>& out);

}  // namespace HostSim
