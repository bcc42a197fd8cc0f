/*
 * Turns a polygon's host material into a glb material and returns its index in the builder.
 * MaterialFor looks up the material and texture pair in the cache first, and on a miss works out
 * colour and opacity, then asks TextureFor for the image. TextureFor keeps its own cache and the
 * PNG budget, and leaves reading, shrinking and encoding to TextureOrFail. Host exceptions are
 * caught along the way, so a failed read yields a plainer material instead of ending the walk. The
 * same cache and builder must serve a whole walk, because the cached indices point into that
 * builder.
 */
#include "Export/ExportMaterials.h"

#include "Capture/PngEncoder.h"
#include "Export/ModelExport.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/OS/CLocaleFormat.h"
#include "Shell/Logger.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Korvane {
namespace {

constexpr std::uint64_t kMaxTexturePixels = 67108864;  // 8192 x 8192
constexpr std::int32_t kMaxTextureEdge = 1024;

// NaN is tested first because std::clamp would hand it back unchanged. Infinities end at 0 or 1.
double Clamp01(double value) {
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, 0.0, 1.0);
}

std::int32_t TextureOrFail(const ModelerAPI::Polygon& polygon, GlbBuilder& builder, ExportMaterialCache& cache,
                           bool& cutout) {
  cutout = false;
  ModelerAPI::Texture texture;
  polygon.GetMaterialTexture(&texture);
  std::int32_t w = texture.GetPixelMapXSize();
  std::int32_t h = texture.GetPixelMapYSize();
  // Both factors are widened before multiplying so the product cannot overflow 32 bits. At the
  // limit a four-byte copy takes 256 MiB, and two such copies exist at once below.
  if (w < 1 || h < 1 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxTexturePixels) return -1;
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> argb(pixels * 4, 0);
  texture.GetPixelMap(argb.data());

  const bool hasAlpha = texture.HasAlphaChannel();
  double cutShare = 0.0, midShare = 0.0;
  if (hasAlpha) {
    std::size_t cut = 0, mid = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t a = argb[i * 4];
      // Alpha up to 16 counts as cut, 17 to 239 as mid-tone, and 240 or more as opaque.
      if (a <= 16) {
        ++cut;
      } else if (a <= 239) {
        ++mid;
      }
    }
    cutShare = static_cast<double>(cut) / static_cast<double>(pixels);
    midShare = static_cast<double>(mid) / static_cast<double>(pixels);
  }
  // A cut-out needs some clear pixels and few half-clear ones. In a 1000 x 1000 texture that means
  // more than 1000 cut pixels and at most 100000 mid-tone ones; otherwise the alpha is dropped.
  const bool isCutout = cutShare > 0.001 && midShare <= 0.1;

  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The host's bytes come alpha first, so each colour moves down one place and alpha goes last.
    rgba[i * 4 + 0] = argb[i * 4 + 1];
    rgba[i * 4 + 1] = argb[i * 4 + 2];
    rgba[i * 4 + 2] = argb[i * 4 + 3];
    rgba[i * 4 + 3] = isCutout ? argb[i * 4] : 255;
  }
  argb = {};
  const std::string name = UniStringToText(texture.GetName());
  if (hasAlpha) {
    Logger::Instance().Write(
        LogLevel::Info,
        Platform::OS::FormatCLocale("ModelExport:   texture '%s' %dx%d alpha: %.1f%% cut, %.1f%% mid-tone -> %s",
                                    name.c_str(), w, h, cutShare * 100.0, midShare * 100.0,
                                    isCutout ? "CUTOUT" : (midShare > 0.1 ? "bump map, alpha dropped" : "opaque, alpha dropped")));
  }
  if (std::max(w, h) > kMaxTextureEdge) {
    // The division rounds up so that the longer edge fits. For 3000 x 2000 the factor is (3000 +
    // 1023) / 1024 = 3, giving 1000 x 666.
    const std::int32_t factor = (std::max(w, h) + kMaxTextureEdge - 1) / kMaxTextureEdge;
    std::vector<std::uint8_t> smaller;
    std::int32_t sw = 0, sh = 0;
    DownscaleRgbaBox(rgba, w, h, factor, smaller, sw, sh);
    rgba = std::move(smaller);
    w = sw;
    h = sh;
  }
  std::vector<std::uint8_t> png;
  bool encoded = false;
  if (isCutout) {
    encoded = EncodePng(rgba, w, h, 4, png);
  } else {
    // Counted again from w and h, which the shrinking may have changed. Without a cut-out the
    // constant alpha is left out and three channels are encoded.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
      rgb[i * 3 + 0] = rgba[i * 4 + 0];
      rgb[i * 3 + 1] = rgba[i * 4 + 1];
      rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    encoded = EncodePng(rgb, w, h, 3, png);
  }
  if (!encoded || png.empty()) return -1;
  cache.pngBytes += png.size();
  const std::int32_t index = builder.AddTexture(std::move(png), "image/png", name);
  // A texture the builder did not take is no cut-out either, so the flag and the index agree.
  cutout = index >= 0 && isCutout;
  return index;
}

}  // namespace

// Searches by name for the attribute's index, then reads the full record by that index. On false,
// out is left untouched.
bool AttributeColorFor(const GS::UniString& name, AttributeColor& out) {
  API_Attr_Head head{};
  head.typeID = HostAttrType::Material;
  head.name = name;
  if (HostCallSearchAttributeByName(head) != 0) return false;
  API_Attribute attribute{};
  attribute.header.typeID = HostAttrType::Material;
  attribute.header.index = head.index;
  if (HostCallGetAttribute(attribute) != 0) return false;
  // The record owns what it holds; nothing to release.
  out.r = attribute.surfaceRed;
  out.g = attribute.surfaceGreen;
  out.b = attribute.surfaceBlue;
  // The attribute holds transparency in percent: 35 becomes 0.35, the scale MaterialFor compares
  // with.
  out.transparency = attribute.transparency / 100.0;
  return true;
}

void DownscaleRgbaBox(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                      std::int32_t factor, std::vector<std::uint8_t>& out, std::int32_t& outWidth,
                      std::int32_t& outHeight) {
  if (factor < 1) factor = 1;
  // Rounding down leaves out source pixels beyond the last full block: 2000 rows at factor 3 give
  // 666, and the last two rows are not read. At least one output pixel remains, whose block is cut
  // off at the image edge.
  outWidth = std::max(1, width / factor);
  outHeight = std::max(1, height / factor);
  out.assign(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 4, 0);
  for (std::int32_t y = 0; y < outHeight; ++y) {
    const std::int32_t y0 = y * factor, y1 = std::min((y + 1) * factor, height);
    for (std::int32_t x = 0; x < outWidth; ++x) {
      const std::int32_t x0 = x * factor, x1 = std::min((x + 1) * factor, width);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      std::uint64_t count = 0;
      for (std::int32_t sy = y0; sy < y1; ++sy) {
        for (std::int32_t sx = x0; sx < x1; ++sx) {
          const std::size_t at = (static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) + sx) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += pixels[at + c];
          ++count;
        }
      }
      const std::size_t to = (static_cast<std::size_t>(y) * static_cast<std::size_t>(outWidth) + x) * 4;
      for (int c = 0; c < 4; ++c) out[to + c] = count == 0 ? 0 : static_cast<std::uint8_t>(sum[c] / count);
    }
  }
}

namespace ModelExport {

std::int32_t TextureFor(const ModelerAPI::Polygon& polygon, std::int32_t textureIndex, GlbBuilder& builder,
                        ExportMaterialCache& cache, bool& cutout) {
  if (auto found = cache.textures.find(textureIndex); found != cache.textures.end()) {
    cutout = found->second.cutout;
    return found->second.index;
  }
  cutout = false;
  // Tested before converting, so the last texture accepted can carry the total past the budget.
  // The refusal is stored, which counts each refused texture once however many polygons use it.
  if (cache.pngBytes >= kExportPngBudget) {
    ++cache.texturesRefused;
    cache.textures[textureIndex] = ExportTextureEntry{};
    return -1;
  }
  std::int32_t index = -1;
  try {
    index = TextureOrFail(polygon, builder, cache, cutout);
  } catch (...) {
    index = -1;
  }
  // A throw can leave the flag set by a half-finished conversion.
  if (index < 0) cutout = false;
  cache.textures[textureIndex] = ExportTextureEntry{index, cutout};
  return index;
}

std::int32_t MaterialFor(const ModelerAPI::Polygon& polygon, GlbBuilder& builder, ExportMaterialCache& cache) {
  std::int32_t materialIndex = -1, textureIndex = -1;
  bool textured = false;
  try {
    ModelerAPI::AttributeIndex index;
    polygon.GetMaterialIndex(&index);
    materialIndex = index.GetIndex();
    if (polygon.HasMaterialTexture()) {
      ModelerAPI::AttributeIndex texture;
      polygon.GetMaterialTextureIndex(&texture);
      textureIndex = texture.GetIndex();
      textured = true;
    }
  } catch (...) {
    // Indices read before the throw are kept and the rest stay -1; the polygon is then treated as
    // untextured.
    textured = false;
  }
  // One host material used with two textures becomes two glb materials, since a glb material holds
  // its own texture.
  const auto key = std::make_pair(materialIndex, textureIndex);
  if (auto found = cache.materials.find(key); found != cache.materials.end()) return found->second;

  GlbMaterial appearance;
  try {
    ModelerAPI::Material material;
    polygon.GetMaterial(&material);
    const GS::UniString hostName = material.GetName();
    appearance.name = UniStringToText(hostName);
    const ModelerAPI::Color surface = material.GetSurfaceColor();
    double r = surface.red, g = surface.green, b = surface.blue, t = material.GetTransparency();
    AttributeColor attribute;
    if (AttributeColorFor(hostName, attribute)) {
      ++cache.colouredFromAttribute;
      // Differences up to 0.01 per value are ignored. This only affects the count and the log,
      // which stops after five lines; the attribute's values are used in either case.
      if (std::abs(r - attribute.r) > 0.01 || std::abs(g - attribute.g) > 0.01 || std::abs(b - attribute.b) > 0.01 ||
          std::abs(t - attribute.transparency) > 0.01) {
        ++cache.differedFromModeler;
        if (cache.differedFromModeler <= 5) {
          Logger::Instance().Write(
              LogLevel::Info,
              Platform::OS::FormatCLocale("ModelExport:   material '%s' from its attribute (%.2f %.2f %.2f, transparency "
                                          "%.2f); ModelerAPI gave (%.2f %.2f %.2f, %.2f)",
                                          appearance.name.c_str(), attribute.r, attribute.g, attribute.b,
                                          attribute.transparency, r, g, b, t));
        }
      }
      r = attribute.r, g = attribute.g, b = attribute.b, t = attribute.transparency;
    }
    appearance.baseColor[0] = Clamp01(r);
    appearance.baseColor[1] = Clamp01(g);
    appearance.baseColor[2] = Clamp01(b);
    // Opacity is the complement of transparency: 0.3 gives 0.7. A negative or non-finite
    // transparency counts as opaque.
    appearance.baseColor[3] = std::isfinite(t) && t > 0.0 ? Clamp01(1.0 - t) : 1.0;
  } catch (...) {
    // The throw may have come after some channels were set, so all four go back to opaque white.
    for (double& c : appearance.baseColor) c = 1.0;
  }
  if (textured) {
    bool cutout = false;
    const std::int32_t texture = TextureFor(polygon, textureIndex, builder, cache, cutout);
    if (texture >= 0) {
      appearance.texture = texture;
      appearance.alphaMask = cutout;
    }
  }
  const std::int32_t index = builder.AddMaterial(appearance);
  // Grown to reach the new index; slots skipped on the way read as false.
  if (cache.cutout.size() <= static_cast<std::size_t>(index)) cache.cutout.resize(static_cast<std::size_t>(index) + 1, false);
  cache.cutout[static_cast<std::size_t>(index)] = appearance.alphaMask;
  cache.materials[key] = index;
  return index;
}

}  // namespace ModelExport
}  // namespace Korvane
