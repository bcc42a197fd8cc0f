#pragma once
// The glb material of a host polygon: its surface colour and opacity (preferably from the
// project's material attribute of the same name) and, for a textured polygon, a PNG of the
// texture with a cut-out decision. Each (material, texture) pair and each texture is
// converted once per walk; failures are remembered too.

#include "Export/GlbBuilder.h"
#include "Platform/GS/UniString.h"
#include "Platform/Modeler/ModelerAPI.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Korvane {

struct ExportTextureEntry {
  std::int32_t index = -1;  // the builder's texture, -1 when it failed or was refused
  bool cutout = false;
};

struct ExportMaterialCache {
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> materials;  // (material, texture or -1)
  std::map<std::int32_t, ExportTextureEntry> textures;                      // host texture index
  std::uint64_t pngBytes = 0;
  std::int32_t texturesRefused = 0;
  std::vector<bool> cutout;  // by glb material index
  std::int32_t colouredFromAttribute = 0;
  std::int32_t differedFromModeler = 0;
};

// PNG bytes a walk converts before it refuses further textures.
inline constexpr std::uint64_t kExportPngBudget = 62914560;  // 60 MiB

// A host material's colour as the project's attribute of that name holds it.
struct AttributeColor {
  double r = 1.0, g = 1.0, b = 1.0, transparency = 0.0;
};

namespace ModelExport {
std::int32_t MaterialFor(const ModelerAPI::Polygon& polygon, GlbBuilder& builder, ExportMaterialCache& cache);
std::int32_t TextureFor(const ModelerAPI::Polygon& polygon, std::int32_t textureIndex, GlbBuilder& builder,
                        ExportMaterialCache& cache, bool& cutout);
}  // namespace ModelExport

[[nodiscard]] bool AttributeColorFor(const GS::UniString& name, AttributeColor& out);

// Shrinks RGBA pixels by an integer factor, each output pixel the rounded-down average of
// its source block.
void DownscaleRgbaBox(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                      std::int32_t factor, std::vector<std::uint8_t>& out, std::int32_t& outWidth,
                      std::int32_t& outHeight);

}  // namespace Korvane
