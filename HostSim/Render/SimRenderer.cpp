/*
 * Draws a scene of boxes into a 24-bit BGR picture, in perspective or as flat rectangles from
 * above, and turns pictures into file bytes. In perspective, a camera takes each face's corners to
 * view space, where the face is cut at the near plane, projected and filled row by row into a
 * canvas that holds colour, inverse depth and element index per pixel. Hosted elements have to be
 * drawn after the others, because the depth test's tie rule relies on it. Nothing is kept between
 * calls.
 */
#include "HostSim/Render/SimRenderer.h"

#include "Platform/Imaging/ImageEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace HostSim {
namespace {

using Platform::Imaging::Bitmap;

// Faces are cut here before projection, because Project divides by the depth: depth 0 would divide
// by zero and points behind the camera would come out mirrored.
constexpr double kNearPlane = 0.01;  // metres in front of the camera

struct Vec {
  double x, y, z;
};
struct ScreenPoint {
  double x, y, invDepth;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector too short to have a direction comes back unchanged instead of as NaN. A camera placed
// on its own target thus gets a zero forward vector, and each face ends up at depth 0 and is
// clipped away.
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
  // Pixel i has its centre at i + 0.5, and both edges count as inside. For x0 = 2.2 and x1 = 4.6
  // the columns are ceil(1.7) = 2 to floor(4.1) = 4. The limits are clamped and tested before the
  // casts, so a rectangle far outside the picture cannot overflow an integer.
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


// Pixels with their depth and the element drawn at each.
struct Canvas {
  // Members are initialised in declaration order: invDepth takes its size from picture and
  // elementAt from invDepth, so the fields must not be reordered.
  explicit Canvas(Bitmap blank)
      : picture(std::move(blank)),
        invDepth(std::size_t(picture.width) * std::size_t(picture.height), 0.0),
        elementAt(invDepth.size(), -1) {}

  // Used when the camera is inside a box. Faces drawn earlier are overwritten, and no face drawn
  // later can pass the depth test against an infinite inverse depth.
  void FillAll(std::int32_t element, const std::array<double, 3>& colour) {
    for (std::size_t p = 0; p < invDepth.size(); ++p) {
      if (invDepth[p] == kEnclosing) continue;  // the first box around the camera stays
      invDepth[p] = kEnclosing;
      elementAt[p] = element;
      for (int k = 0; k < 3; ++k) picture.pixels[p * 3 + std::size_t(k)] = Shaded(colour[std::size_t(k)], 0.5);
    }
  }

  static std::uint8_t Shaded(double colour, double shade) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(colour * shade), 0L, 255L));
  }

  static constexpr double kEnclosing = std::numeric_limits<double>::infinity();
  Bitmap picture;
  std::vector<double> invDepth;  // 1 / depth; 0 where nothing is drawn
  std::vector<std::int32_t> elementAt;
};

// The camera and the window zoom, in the mapping Render3DWindow describes.
struct ViewCamera {
  // forward is computed from eye, so eye must stay declared before it. The view cone is in radians
  // and is held below pi, which keeps the tangent of its half finite and positive.
  ViewCamera(const API_3DProjectionInfo& p, const API_3DWindowInfo& w, double scale)
      : eye{p.cameraX, p.cameraY, p.cameraZ},
        forward(Normalise(Sub(Vec{p.targetX, p.targetY, p.targetZ}, eye))),
        halfTan(std::tan(std::clamp(p.viewCone, 1e-6, 3.1) / 2.0)),
        width(w.hSize > 0 ? w.hSize : 1),
        height(w.vSize > 0 ? w.vSize : 1),
        scale(scale),
        xRatio(w.xRatio != 0.0 ? w.xRatio : 1.0),
        yRatio(w.yRatio != 0.0 ? w.yRatio : 1.0),
        dx(w.dx),
        dy(w.dy) {
    // Looking along +y, right is +x and up is +z. Looking straight up or down makes the product
    // with the z axis vanish, so the y axis stands in; otherwise the picture would have no
    // sideways direction.
    right = Cross(forward, Vec{0, 0, 1});
    if (std::sqrt(Dot(right, right)) < 1e-9) right = Cross(forward, Vec{0, 1, 0});
    right = Normalise(right);
    up = Normalise(Cross(right, forward));
  }

  Vec ToView(Vec world) const {
    const Vec v = Sub(world, eye);
    return {Dot(v, right), Dot(v, up), Dot(v, forward)};
  }
  // A view point in front of the near plane to picture pixels, with 1 / depth.
  ScreenPoint Project(Vec view) const {
    // The cone spans the width, so the vertical value is stretched by width / height to keep one
    // scale in both directions. In an 800 x 600 window without zoom, displacement or display
    // scaling, across 0.5 lands at x = 400 * 1.5 = 600 and high 0.5 at y = 300 * 0.5 = 150.
    const double across = view.x / (view.z * halfTan);
    const double high = view.y / (view.z * halfTan) * (width / height);
    return {scale * (width / 2.0 * xRatio * (1.0 + across) + dx), scale * (height / 2.0 * yRatio * (1.0 - high) - dy),
            1.0 / view.z};
  }

  Vec eye;
  Vec forward;
  Vec right{};
  Vec up{};
  double halfTan;
  double width, height, scale, xRatio, yRatio, dx, dy;
};

// The corners run around the rectangle in order, which clipping and the triangle fan need, but may
// turn either way. The normal points out of the box and affects only the light: back faces are
// drawn too and lose to nearer ones in the depth test.
struct Face {
  std::array<Vec, 4> corners;
  Vec normal;
};

std::array<Face, 6> Faces(const API_Box3D& b) {
  const double x0 = b.xMin, x1 = b.xMax, y0 = b.yMin, y1 = b.yMax, z0 = b.zMin, z1 = b.zMax;
  return {{
      {{{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}}, {-1, 0, 0}},
      {{{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}}, {1, 0, 0}},
      {{{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, {0, -1, 0}},
      {{{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 1, 0}},
      {{{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}}, {0, 0, -1}},
      {{{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1}},
  }};
}

bool Inside(Vec p, const API_Box3D& b) {
  return p.x > b.xMin && p.x < b.xMax && p.y > b.yMin && p.y < b.yMax && p.z > b.zMin && p.z < b.zMax;
}

// The element's colour for this picture, each channel 0..255 (blue, green, red).
std::array<double, 3> ColourOf(const SceneElement& element, const HighlightColours* highlight) {
  const auto fromHost = [](const API_RGBAColor& c) {
    const auto byte = [](double f) { return double(std::clamp(std::lround(f * 255.0), 0L, 255L)); };
    return std::array<double, 3>{byte(c.f_blue), byte(c.f_green), byte(c.f_red)};
  };
  // An element's own highlight comes first, then the colour for the others, then its plain colour.
  if (highlight != nullptr) {
    const auto it = highlight->highlighted.find(element.guid);
    if (it != highlight->highlighted.end()) return fromHost(it->second);
    if (highlight->others) return fromHost(*highlight->others);
  }
  return {double(element.colour[0]), double(element.colour[1]), double(element.colour[2])};
}

// The light falls from the front right and above; far faces darken a little.
double FaceLight(Vec normal) {
  // The result runs from 0.4 for a face turned away to 1 for one facing the light squarely; a top
  // face gets 0.4 + 0.6 * 0.617, about 0.77.
  const Vec light = Normalise(Vec{0.45, -0.65, 0.62});
  return 0.4 + 0.6 * std::max(0.0, Dot(normal, light));
}
double DistanceShade(double depth) { return 1.0 / (1.0 + depth / 250.0); }

// The part of the polygon in front of the near plane.
std::vector<Vec> ClipToNearPlane(const std::array<Vec, 4>& polygon) {
  // Expects view-space points. A corner in front is kept, and an edge that crosses the plane adds
  // its crossing point: with depths -0.99 and 1.01, t = 1 / 2, the middle of the edge. Four
  // corners can become five, or none.
  std::vector<Vec> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vec a = polygon[i];
    const Vec b = polygon[(i + 1) % polygon.size()];
    const bool aIn = a.z >= kNearPlane;
    const bool bIn = b.z >= kNearPlane;
    if (aIn) kept.push_back(a);
    if (aIn != bIn) {
      const double t = (kNearPlane - a.z) / (b.z - a.z);
      kept.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), kNearPlane});
    }
  }
  return kept;
}

// Fills the convex polygon's pixels (centres inside, right and bottom edges excluded) that
// lie nearer than what is there. Ties go to what was drawn first, except that a hosted
// element wins a tie with the face of its host.
void DrawFace(Canvas& canvas, const ViewCamera& camera, const Face& face, std::int32_t element,
              const std::array<double, 3>& colour, bool hosted) {
  std::array<Vec, 4> view{};
  for (std::size_t i = 0; i < 4; ++i) view[i] = camera.ToView(face.corners[i]);
  const std::vector<Vec> clipped = ClipToNearPlane(view);
  if (clipped.size() < 3) return;
  std::vector<ScreenPoint> points;
  for (const Vec& v : clipped) points.push_back(camera.Project(v));

  // 1 / depth is linear over the picture: fit it on the polygon's largest fan triangle.
  double bestArea = 0.0;
  // Clipping can leave corners nearly in line, and a thin triangle would give an unstable fit. The
  // area test after the loop also keeps det, whose size equals bestArea, away from zero.
  std::size_t best = 0;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double area = std::fabs((points[i].x - points[0].x) * (points[i + 1].y - points[0].y) -
                                  (points[i + 1].x - points[0].x) * (points[i].y - points[0].y));
    if (area > bestArea) bestArea = area, best = i;
  }
  if (bestArea < 1e-9) return;  // seen edge-on
  const ScreenPoint& p0 = points[0];
  const ScreenPoint& p1 = points[best];
  const ScreenPoint& p2 = points[best + 1];
  // Solves invDepth = a * x + b * y + c for the three points, so that the pixel loop needs only
  // this sum.
  const double det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
  const double a = ((p1.invDepth - p0.invDepth) * (p2.y - p0.y) - (p2.invDepth - p0.invDepth) * (p1.y - p0.y)) / det;
  const double b = ((p2.invDepth - p0.invDepth) * (p1.x - p0.x) - (p1.invDepth - p0.invDepth) * (p2.x - p0.x)) / det;
  const double c = p0.invDepth - a * p0.x - b * p0.y;

  double top = points[0].y, bottom = points[0].y;
  for (const ScreenPoint& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  const std::int32_t W = canvas.picture.width;
  const std::int32_t H = canvas.picture.height;
  // A centre on the top edge belongs to the face and one on the bottom edge does not: top 1.5 and
  // bottom 3.5 give rows 1 and 2.
  const auto firstRow = static_cast<std::int32_t>(std::max(0.0, std::ceil(top - 0.5)));
  const auto endRow = static_cast<std::int32_t>(std::min(double(H), std::ceil(bottom - 0.5)));
  const double light = FaceLight(face.normal);
  // A hosted face may lie up to about one part in a million farther away and still win, which
  // absorbs rounding where it shares its host's face. Other faces must be nearer by one part in
  // 1e9 to replace what is there.
  const double tie = hosted ? 1.0 - 1e-6 : 1.0 + 1e-9;
  for (std::int32_t y = firstRow; y < endRow; ++y) {
    const double yc = y + 0.5;
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const ScreenPoint& p = points[i];
      const ScreenPoint& q = points[(i + 1) % points.size()];
      // Each edge covers a half-open range of y, so a corner between an upper and a lower edge
      // counts once, and a horizontal edge never matches, which keeps the division valid. As the
      // polygon is convex, the outermost crossings bound a single run of pixels.
      if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y)) {
        const double x = p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (!(left < right)) continue;
    const auto firstColumn = static_cast<std::int32_t>(std::max(0.0, std::ceil(left - 0.5)));
    const auto endColumn = static_cast<std::int32_t>(std::min(double(W), std::ceil(right - 0.5)));
    for (std::int32_t x = firstColumn; x < endColumn; ++x) {
      const double invDepth = a * (x + 0.5) + b * yc + c;
      const std::size_t at = std::size_t(y) * std::size_t(W) + std::size_t(x);
      if (!(invDepth > canvas.invDepth[at] * tie) || invDepth <= 0.0) continue;
      canvas.invDepth[at] = invDepth;
      canvas.elementAt[at] = element;
      const double shade = light * DistanceShade(1.0 / invDepth);
      for (int k = 0; k < 3; ++k) canvas.picture.pixels[at * 3 + std::size_t(k)] = Canvas::Shaded(colour[std::size_t(k)], shade);
    }
  }
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A 24-bit bottom-up bitmap file with a 40-byte information header.
void EncodeBmp(const Bitmap& picture, std::vector<std::uint8_t>& out) {
  // Rows in the file are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 +
  // 3) & ~3 = 16 leaves one zero byte per row.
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

RenderedWindow Render3DWindow(const std::vector<SceneElement>& scene, const API_3DProjectionInfo& projection,
                              const API_3DWindowInfo& window, double displayScale, const HighlightColours* highlight) {
  const double scale = displayScale > 0.0 ? displayScale : 1.0;
  const ViewCamera camera(projection, window, scale);
  Canvas canvas(Blank(static_cast<std::int32_t>(std::lround(window.hSize * scale)),
                      static_cast<std::int32_t>(std::lround(window.vSize * scale))));
  // Hosted elements last, so that they win where they share a face with their host.
  for (const bool hostedPass : {false, true}) {
    // Both passes walk the whole scene, so i stays the index into scene that elementAt reports,
    // whatever the drawing order.
    for (std::size_t i = 0; i < scene.size(); ++i) {
      const SceneElement& element = scene[i];
      if (element.hosted != hostedPass) continue;
      const auto colour = ColourOf(element, highlight);
      if (Inside(camera.eye, element.box)) {
        canvas.FillAll(std::int32_t(i), colour);
        continue;
      }
      for (const Face& face : Faces(element.box)) {
        DrawFace(canvas, camera, face, std::int32_t(i), colour, hostedPass);
      }
    }
  }
  return RenderedWindow{std::move(canvas.picture), std::move(canvas.elementAt)};
}

Bitmap RenderFloorPlan(const std::vector<API_Box3D>& boxes, const API_Box& zoom, std::int32_t width,
                       std::int32_t height) {
  Bitmap b = Blank(width, height);
  const double spanX = std::max(zoom.xMax - zoom.xMin, 1e-6);
  const double spanY = std::max(zoom.yMax - zoom.yMin, 1e-6);
  // The zoom box fits the window whole; the unused direction is centred.
  const double scale = std::min(b.width / spanX, b.height / spanY);
  // A zoom box of 20 x 20 in 1000 x 750 pixels gives min(50, 37.5) = 37.5 pixels per unit, so it
  // covers 750 columns with 125 to spare on each side.
  const double cx = (zoom.xMin + zoom.xMax) / 2.0;
  const double cy = (zoom.yMin + zoom.yMax) / 2.0;
  // y grows upwards in the plan and downwards in the picture, so yMax gives the top edge.
  for (const API_Box3D& box : boxes) {
    FillRect(b, b.width / 2.0 + (box.xMin - cx) * scale, b.height / 2.0 - (box.yMax - cy) * scale,
             b.width / 2.0 + (box.xMax - cx) * scale, b.height / 2.0 - (box.yMin - cy) * scale);
  }
  return b;
}

bool EncodePictureFile(const Bitmap& picture, std::int32_t kind, std::vector<std::uint8_t>& out) {
  // Cleared first, so an unknown kind leaves out empty instead of holding an earlier picture.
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
