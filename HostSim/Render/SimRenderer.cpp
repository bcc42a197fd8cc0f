#include "HostSim/Render/SimRenderer.h"

#include "Platform/Imaging/ImageEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace HostSim {
namespace {

using Platform::Imaging::Bitmap;

struct Vec {
  double x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Normalise(Vec a) {
  const double n = std::sqrt(Dot(a, a));
  return n < 1e-12 ? a : Vec{a.x / n, a.y / n, a.z / n};
}

Bitmap Blank(std::int32_t width, std::int32_t height) {
  Bitmap b;
  b.width = std::max(width, 1);
  b.height = std::max(height, 1);
  b.format = Platform::Imaging::PixelFormat::Bgr24;
  b.pixels.resize(std::size_t(b.width) * std::size_t(b.height) * 3);
  for (std::size_t i = 0; i < b.pixels.size(); i += 3) {
    std::copy(kRenderBackground, kRenderBackground + 3, b.pixels.begin() + std::ptrdiff_t(i));
  }
  return b;
}

// Fills the pixels whose centres lie inside [x0, x1] x [y0, y1] (picture coordinates).
void FillRect(Bitmap& b, double x0, double y0, double x1, double y1) {
  if (!(x0 <= x1) || !(y0 <= y1)) return;
  const double left = std::max(0.0, std::ceil(x0 - 0.5));
  const double right = std::min(double(b.width - 1), std::floor(x1 - 0.5));
  const double top = std::max(0.0, std::ceil(y0 - 0.5));
  const double bottom = std::min(double(b.height - 1), std::floor(y1 - 0.5));
  if (left > right || top > bottom) return;
  for (auto y = std::int32_t(top); y <= std::int32_t(bottom); ++y) {
    std::uint8_t* row = b.pixels.data() + std::size_t(y) * std::size_t(b.width) * 3;
    for (auto x = std::int32_t(left); x <= std::int32_t(right); ++x) std::copy(kRenderElement, kRenderElement + 3, row + x * 3);
  }
}

std::array<Vec, 8> Corners(const API_Box3D& box) {
  std::array<Vec, 8> c{};
  for (int i = 0; i < 8; ++i) {
    c[std::size_t(i)] = {(i & 1) ? box.xMax : box.xMin, (i & 2) ? box.yMax : box.yMin, (i & 4) ? box.zMax : box.zMin};
  }
  return c;
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A 24-bit bottom-up bitmap file with a 40-byte information header.
void EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out) {
  const std::uint32_t stride = (std::uint32_t(picture.width) * 3 + 3) & ~3u;
  const std::uint32_t dataBytes = stride * std::uint32_t(picture.height);
  out.clear();
  out.push_back('B');
  out.push_back('M');
  AppendLe(out, 54 + dataBytes, 4);
  AppendLe(out, 0, 4);
  AppendLe(out, 54, 4);
  AppendLe(out, 40, 4);
  AppendLe(out, std::uint32_t(picture.width), 4);
  AppendLe(out, std::uint32_t(picture.height), 4);
  AppendLe(out, 1, 2);
  AppendLe(out, 24, 2);
  AppendLe(out, 0, 4);
  AppendLe(out, dataBytes, 4);
  AppendLe(out, 2835, 4);
  AppendLe(out, 2835, 4);
  AppendLe(out, 0, 4);
  AppendLe(out, 0, 4);
  for (std::int32_t y = picture.height - 1; y >= 0; --y) {
    const std::uint8_t* row = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width) * 3;
    out.insert(out.end(), row, row + std::size_t(picture.width) * 3);
    out.resize(out.size() + (stride - std::uint32_t(picture.width) * 3), 0);
  }
}

}  // namespace

Bitmap RenderBlank(std::int32_t width, std::int32_t height) { return Blank(width, height); }

Bitmap Render3DWindow(const std::vector<API_Box3D>& boxes, const API_3DProjectionInfo& projection,
                      const API_3DWindowInfo& window) {
  Bitmap b = Blank(window.hSize, window.vSize);
  const Vec camera{projection.cameraX, projection.cameraY, projection.cameraZ};
  const Vec target{projection.targetX, projection.targetY, projection.targetZ};
  const Vec forward = Normalise(Sub(target, camera));
  Vec right = Cross(forward, Vec{0, 0, 1});
  if (std::sqrt(Dot(right, right)) < 1e-9) right = Cross(forward, Vec{0, 1, 0});
  right = Normalise(right);
  const Vec up = Normalise(Cross(right, forward));
  const double halfTan = std::tan(std::clamp(projection.viewCone, 1e-6, 3.1) / 2.0);
  const double aspect = double(b.width) / double(b.height);
  const double xScale = window.xRatio != 0.0 ? window.xRatio : 1.0;
  const double yScale = window.yRatio != 0.0 ? window.yRatio : 1.0;
  for (const API_Box3D& box : boxes) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    bool behind = false;
    for (const Vec& corner : Corners(box)) {
      const Vec v = Sub(corner, camera);
      const double depth = Dot(v, forward);
      if (depth < 1e-6) {
        behind = true;  // a box around the camera fills the window
        break;
      }
      // Across: -1..1 over the width; up: -1..1 over the height.
      const double across = Dot(v, right) / (depth * halfTan) * xScale + window.dx * 2.0;
      const double high = Dot(v, up) / (depth * halfTan) * aspect * yScale + window.dy * 2.0;
      const double px = (across + 1.0) / 2.0 * b.width;
      const double py = (1.0 - high) / 2.0 * b.height;
      x0 = std::min(x0, px);
      x1 = std::max(x1, px);
      y0 = std::min(y0, py);
      y1 = std::max(y1, py);
    }
    if (behind) {
      FillRect(b, 0, 0, b.width, b.height);
      continue;
    }
    FillRect(b, x0, y0, x1, y1);
  }
  return b;
}

Bitmap RenderFloorPlan(const std::vector<API_Box3D>& boxes, const API_Box& zoom, std::int32_t width,
                       std::int32_t height) {
  Bitmap b = Blank(width, height);
  const double spanX = std::max(zoom.xMax - zoom.xMin, 1e-6);
  const double spanY = std::max(zoom.yMax - zoom.yMin, 1e-6);
  // The zoom box fits the window whole; the unused direction is centred.
  const double scale = std::min(b.width / spanX, b.height / spanY);
  const double cx = (zoom.xMin + zoom.xMax) / 2.0;
  const double cy = (zoom.yMin + zoom.yMax) / 2.0;
  for (const API_Box3D& box : boxes) {
    FillRect(b, b.width / 2.0 + (box.xMin - cx) * scale, b.height / 2.0 - (box.yMax - cy) * scale,
             b.width / 2.0 + (box.xMax - cx) * scale, b.height / 2.0 - (box.yMin - cy) * scale);
  }
  return b;
}

bool EncodePictureFile(const Bitmap& picture, std::int32_t kind, std::vector<std::uint8_t>& out) {
  out.clear();
  switch (kind) {
    case HostPictureKind::Png:
      return Platform::Imaging::EncodeBgr24(picture, Platform::Imaging::Container::Png, 1.0f, out);
    case HostPictureKind::Jpeg:
      return Platform::Imaging::EncodeBgr24(picture, Platform::Imaging::Container::Jpeg, 0.9f, out);
    case HostPictureKind::Bmp:
      EncodeBmp(picture, out);
      return true;
    default:
      return false;
  }
}

}  // namespace HostSim
