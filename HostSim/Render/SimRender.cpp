/*
 * Simulates the host's window, 3D view, plan zoom, highlight and picture calls over one shared
 * SimRenderState. Callers reach the functions through the table from RenderDomain, and each one
 * passes through Enter first, which counts it and may fail it before its arguments are looked at.
 * The setters only store values; SavePicture reads them, gathers the scene from the open project's
 * model, renders the current window's kind and writes the encoded file. A 3D save also refills the
 * element buffer that SimElementIds::At reads.
 */
#include "HostSim/Render/SimRender.h"

#include "HostSim/Core/SimHost.h"
#include "HostSim/Palette/SimView.h"
#include "HostSim/Render/SimRenderer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

namespace HostSim {
namespace {

constexpr GSErrCode kBadParameters = static_cast<GSErrCode>(0x81060068u);

// Counts the call and answers its planned failure (the host's fault plan first), 0 when none.
GSErrCode Enter(const char* call) {
  // Counting comes before the fault checks, so calls that are made to fail are counted too.
  SimRenderState& s = RenderState();
  ++s.calls[call];
  if (SimHost* host = SimHost::Current()) {
    // A planned answer from the host ends the lookup even when it is 0, so the entry in fails is
    // then not consulted.
    if (const std::optional<GSErrCode> planned = host->Faults().Take(call)) return *planned;
  }
  const auto it = s.fails.find(call);
  // The entry is not removed, so the call keeps failing until the map is changed or the state is
  // reset.
  return it == s.fails.end() ? HostErr::NoError : it->second;
}

// Equal limits pass, so a flat or point-like box is valid. An inverted box fails, and so does one
// with a NaN limit, because every comparison with NaN is false.
bool ValidBox(const API_Box3D& b) {
  return b.xMin <= b.xMax && b.yMin <= b.yMax && b.zMin <= b.zMax;
}

// The open project's elements shown in 3D; with storyOnly, those of the active story.
std::vector<SceneElement> ModelScene(bool storyOnly) {
  std::vector<SceneElement> scene;
  SimHost* host = SimHost::Current();
  // No host or no open project gives an empty scene rather than an error, so a picture can still
  // be saved.
  if (host == nullptr || !host->Project().IsOpen()) return scene;
  const SimModel& m = host->Project().Model();
  for (const SimElement& e : m.elements) {
    if (!SimModel::Is3DType(e.type) || !m.OnVisibleLayer(e)) continue;
    if (storyOnly && e.floor != m.activeStory) continue;
    const API_Box3D box = m.Bounds(e);
    if (!ValidBox(box)) continue;
    const bool hosted =
        e.type == HostElemType::Window || e.type == HostElemType::Door || e.type == HostElemType::Skylight;
    scene.push_back(SceneElement{box, e.guid, ElementColour(e.type), hosted});
  }
  return scene;
}

// Drops guid and colour but keeps the scene's order, since the floor plan is drawn from boxes
// alone.
std::vector<API_Box3D> Boxes(const std::vector<SceneElement>& scene) {
  std::vector<API_Box3D> boxes;
  for (const SceneElement& e : scene) boxes.push_back(e.box);
  return boxes;
}

// The 3D window's picture; its element buffer is kept for tests.
Platform::Imaging::Bitmap Picture3D(SimRenderState& s) {
  const std::vector<SceneElement> scene = ModelScene(false);
  // Highlight colours reach the renderer only while the style's engine is 1; with another engine
  // they stay stored but do not show.
  const bool highlighted = s.highlightOn && s.style.engine == 1;
  RenderedWindow rendered =
      Render3DWindow(scene, s.projection, s.window, s.displayScale, highlighted ? &s.highlight : nullptr);
  SimElementIds& ids = s.lastElementIds;
  ids.width = rendered.picture.width;
  ids.height = rendered.picture.height;
  ids.at = std::move(rendered.elementAt);
  ids.elements.clear();
  // The guids must be stored in scene order, because the numbers in the pixel buffer are used as
  // indexes into this list.
  for (const SceneElement& e : scene) ids.elements.push_back(e.guid);
  return std::move(rendered.picture);
}

// Works in the horizontal plane only, so height does not count in the distance. With the default
// camera at (40, -40) and target at the origin, the azimuth is atan2(40, -40), or 135 degrees held
// in radians, and the distance is about 56.57. Call it after camera or target has moved, or both
// values go stale.
void SetAzimuth(API_3DProjectionInfo& p) {
  p.azimuth = std::atan2(p.targetY - p.cameraY, p.targetX - p.cameraX);
  p.distance = std::hypot(p.targetX - p.cameraX, p.targetY - p.cameraY);
}

GSErrCode GetCurrentWindow(API_WindowInfo* window) {
  if (GSErrCode e = Enter("getCurrentWindow")) return e;
  if (window == nullptr) return kBadParameters;
  *window = API_WindowInfo{};
  window->typeID = RenderState().windowKind;
  return HostErr::NoError;
}

GSErrCode ChangeWindow(const API_WindowInfo* window) {
  if (GSErrCode e = Enter("changeWindow")) return e;
  if (window == nullptr || window->typeID < 1 || window->typeID > 12) return kBadParameters;
  RenderState().windowKind = window->typeID;
  // The view state keeps its own window type; both are set together so that they agree.
  ViewState().database.typeID = window->typeID;
  return HostErr::NoError;
}

GSErrCode Get3DProjectionSets(API_3DProjectionInfo* projection) {
  if (GSErrCode e = Enter("get3DProjectionSets")) return e;
  if (projection == nullptr) return kBadParameters;
  *projection = RenderState().projection;
  return HostErr::NoError;
}

GSErrCode Change3DProjection(const API_3DProjectionInfo* projection, std::int32_t) {
  if (GSErrCode e = Enter("change3DProjection")) return e;
  // The negated range test also turns away a NaN cone. The record is then stored whole, with
  // azimuth and distance as the caller gave them.
  if (projection == nullptr || !(projection->viewCone > 0.0 && projection->viewCone < 3.14159)) return kBadParameters;
  RenderState().projection = *projection;
  return HostErr::NoError;
}

GSErrCode Get3DWindowSets(API_3DWindowInfo* window) {
  if (GSErrCode e = Enter("get3DWindowSets")) return e;
  if (window == nullptr) return kBadParameters;
  *window = RenderState().window;
  return HostErr::NoError;
}

GSErrCode Change3DWindowSets(const API_3DWindowInfo* window) {
  if (GSErrCode e = Enter("change3DWindowSets")) return e;
  if (window == nullptr) return kBadParameters;
  // The window's pixel size is the user's; only the zoom follows the record.
  API_3DWindowInfo& w = RenderState().window;
  w.xRatio = window->xRatio;
  w.yRatio = window->yRatio;
  w.dx = window->dx;
  w.dy = window->dy;
  return HostErr::NoError;
}

GSErrCode Get3DStyle(API_3DStyle* style) {
  if (GSErrCode e = Enter("get3DStyle")) return e;
  if (style == nullptr) return kBadParameters;
  *style = RenderState().style;
  return HostErr::NoError;
}

GSErrCode Change3DStyle(const API_3DStyle* style) {
  if (GSErrCode e = Enter("change3DStyle")) return e;
  if (style == nullptr) return kBadParameters;
  RenderState().style = *style;
  return HostErr::NoError;
}

// Keeps the viewing direction and cone, aims at the elements' box and moves the camera so
// that the box's sphere fits the window; the window zoom goes back to none.
GSErrCode ZoomToElements(const std::vector<API_Guid>* elements) {
  // All guids are resolved before the projection is touched, so one unknown guid fails the call
  // and leaves the view as it was.
  if (GSErrCode e = Enter("zoomToElements")) return e;
  if (elements == nullptr || elements->empty()) return kBadParameters;
  SimHost* host = SimHost::Current();
  if (host == nullptr || !host->Project().IsOpen()) return static_cast<GSErrCode>(0x81060074u);
  const SimModel& m = host->Project().Model();
  bool any = false;
  API_Box3D u;
  for (const API_Guid& g : *elements) {
    const SimElement* e = m.Find(g);
    if (e == nullptr) return static_cast<GSErrCode>(0x81060065u);
    const API_Box3D b = m.Bounds(*e);
    // An element without a valid box adds nothing to the union but does not fail the call.
    if (!ValidBox(b)) continue;
    if (!any) {
      // The first valid box is taken as it is, because u holds no meaningful limits until then.
      u = b;
      any = true;
    } else {
      u = {std::min(u.xMin, b.xMin), std::min(u.yMin, b.yMin), std::min(u.zMin, b.zMin),
           std::max(u.xMax, b.xMax), std::max(u.yMax, b.yMax), std::max(u.zMax, b.zMax)};
    }
  }
  SimRenderState& s = RenderState();
  // When no element had a valid box the call succeeds and leaves the view unchanged.
  if (!any) return HostErr::NoError;
  API_3DProjectionInfo& p = s.projection;
  double fx = p.targetX - p.cameraX, fy = p.targetY - p.cameraY, fz = p.targetZ - p.cameraZ;
  double n = std::sqrt(fx * fx + fy * fy + fz * fz);
  // Camera and target at the same point give no direction, and dividing by n would fail, so a
  // fixed downward slanting direction is used instead.
  if (n < 1e-12) {
    fx = 1.0, fy = -1.0, fz = -0.6;
    n = std::sqrt(fx * fx + fy * fy + fz * fz);
  }
  const double cx = (u.xMin + u.xMax) / 2, cy = (u.yMin + u.yMax) / 2, cz = (u.zMin + u.zMax) / 2;
  // The radius is half the box's diagonal, so a 6 x 8 x 0 box gives 5. The floor of 0.5 keeps a
  // point-sized box from pulling the camera onto its target.
  const double radius = std::max(0.5, 0.5 * std::sqrt((u.xMax - u.xMin) * (u.xMax - u.xMin) +
                                                      (u.yMax - u.yMin) * (u.yMax - u.yMin) +
                                                      (u.zMax - u.zMin) * (u.zMax - u.zMin)));
  // Change3DProjection accepts cones close to pi, where the tangent of the half angle grows
  // without useful limit; the clamp keeps it finite and above zero.
  const double halfTan = std::tan(std::clamp(p.viewCone, 0.05, 3.0) / 2);
  const double aspect = s.window.vSize > 0 ? double(s.window.hSize) / s.window.vSize : 1.0;
  // The cone is taken across the window's width, so a wide window has a smaller vertical angle and
  // the tighter of the two decides. For 800 x 600 and 60 degrees, 0.577 / 1.333 = 0.433, a half
  // angle of about 23.4 degrees.
  const double half = std::atan(std::min(halfTan, halfTan / std::max(aspect, 1e-6)));
  // Dividing by the sine makes the sphere touch the edges of the view, and 1.05 adds a margin:
  // radius 5 at 23.4 degrees gives about 13.2. With zoomFrames off the camera lands deep inside
  // the sphere, so the elements are not framed.
  const double distance = s.zoomFrames ? radius / std::sin(half) * 1.05 : radius * 0.05;
  p.targetX = cx, p.targetY = cy, p.targetZ = cz;
  // The camera steps back from the centre along the unit viewing direction, which keeps the
  // direction the view had before.
  p.cameraX = cx - fx / n * distance, p.cameraY = cy - fy / n * distance, p.cameraZ = cz - fz / n * distance;
  SetAzimuth(p);
  s.window.xRatio = 1.0, s.window.yRatio = 1.0, s.window.dx = 0.0, s.window.dy = 0.0;
  return HostErr::NoError;
}

// Neither call has work to do beyond Enter, because SavePicture builds its scene from the model at
// each save.
GSErrCode RebuildDatabase() { return Enter("rebuildDatabase"); }
GSErrCode Redraw() { return Enter("redraw"); }

GSErrCode GetZoom(API_Box* box) {
  if (GSErrCode e = Enter("getZoom")) return e;
  if (box == nullptr) return kBadParameters;
  *box = RenderState().planZoom;
  return HostErr::NoError;
}

GSErrCode SetZoom(const API_Box* box) {
  if (GSErrCode e = Enter("setZoom")) return e;
  // A zero-width or zero-height box is accepted, while inverted limits and NaN are refused.
  if (box == nullptr || !(box->xMin <= box->xMax) || !(box->yMin <= box->yMax)) return kBadParameters;
  RenderState().planZoom = *box;
  return HostErr::NoError;
}

GSErrCode GetSpecialFolder(std::int32_t kind, GS::UniString* path) {
  if (GSErrCode e = Enter("getSpecialFolder")) return e;
  if (path == nullptr || kind != kHostSpecialFolderTemporary) return kBadParameters;
  // Asking for the path also creates the folder; an empty answer means it could not be found or
  // created.
  const std::filesystem::path folder = RenderTemporaryFolder();
  if (folder.empty()) return HostErr::GeneralError;
  *path = GS::UniString::FromUtf8(folder.string());
  return HostErr::NoError;
}

GSErrCode SavePicture(const API_FileSavePars* file, const API_SavePars_Picture* pars) {
  if (GSErrCode e = Enter("savePicture")) return e;
  if (file == nullptr || pars == nullptr || file->path.ToUtf8().empty()) return kBadParameters;
  SimRenderState& s = RenderState();
  // The hook runs before the window kind and the model are read, so changes it makes show up in
  // this picture.
  if (s.duringSave) s.duringSave();
  Platform::Imaging::Bitmap picture;
  if (s.windowKind == HostWindowKind::Model3D) {
    picture = Picture3D(s);
  } else if (s.windowKind == HostWindowKind::FloorPlan) {
    // The plan shows the active story only, and its size comes from the state's plan fields, not
    // from the 3D window.
    picture = RenderFloorPlan(Boxes(ModelScene(true)), s.planZoom, s.planWidth, s.planHeight);
  } else {
    picture = RenderBlank(800, 600);
  }
  std::vector<std::uint8_t> bytes;
  // A picture that cannot be encoded for the file type ends the call before a save is recorded or
  // a file touched.
  if (!EncodePictureFile(picture, file->fileTypeID, bytes)) return kBadParameters;
  if (s.alterSavedFile) s.alterSavedFile(bytes);
  const std::string path = file->path.ToUtf8();
  // Recorded ahead of writing, so saves that write nothing or fail on disk are listed as well.
  s.saves.push_back({file->fileTypeID, path, s.windowKind, *pars});
  if (s.saveWritesNothing) return HostErr::NoError;
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out.good()) return HostErr::GeneralError;
  // The file is already written at this point, so a nonzero value here reports failure with a
  // picture left on disk.
  return s.saveFailsAfterWriting;
}

GSErrCode GetRenderingSets(std::int32_t selector, API_RendImage* settings) {
  if (GSErrCode e = Enter("getRenderingSets")) return e;
  if (settings == nullptr || selector != 1) return kBadParameters;
  const SimRenderState& s = RenderState();
  *settings = s.rendering;
  // Cleared so that the caller does not receive a pointer held by the shared state. When a
  // background file is set, a new string is allocated for each call and not kept here, so it
  // belongs to the caller.
  settings->bkgPictFile = nullptr;
  if (!s.renderingBackgroundFile.empty()) {
    settings->bkgPict = 1;
    settings->bkgPictFile = new GS::UniString(GS::UniString::FromUtf8(s.renderingBackgroundFile));
  }
  return HostErr::NoError;
}

GSErrCode SetElementHighlight(const std::map<API_Guid, API_RGBAColor>* highlighted, const bool* wireframe3D,
                              const API_RGBAColor* nonHighlighted) {
  if (GSErrCode e = Enter("setElementHighlight")) return e;
  if (highlighted == nullptr) return kBadParameters;
  SimRenderState& s = RenderState();
  // An empty map still switches highlighting on, and the colour for the other elements can then
  // apply to the whole scene.
  s.highlightOn = true;
  s.highlight.highlighted = *highlighted;
  s.highlight.others = nonHighlighted ? std::optional<API_RGBAColor>(*nonHighlighted) : std::nullopt;
  // Kept in the state only; Picture3D does not pass it to the renderer.
  s.highlightWireframe = wireframe3D ? std::optional<bool>(*wireframe3D) : std::nullopt;
  return HostErr::NoError;
}

GSErrCode ClearElementHighlight() {
  if (GSErrCode e = Enter("clearElementHighlight")) return e;
  SimRenderState& s = RenderState();
  s.highlightOn = false;
  s.highlight = HighlightColours{};
  s.highlightWireframe.reset();
  return HostErr::NoError;
}

}  // namespace

// The buffer is stored row by row: at width 800, pixel (10, 2) is entry 2 * 800 + 10 = 1610. A
// negative entry means no element there. The pointer refers into elements, so the next 3D picture
// or a state reset invalidates it.
const API_Guid* SimElementIds::At(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  const std::int32_t index = at[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  return index < 0 ? nullptr : &elements[std::size_t(index)];
}

std::array<std::uint8_t, 3> ElementColour(API_ElemTypeID type) {
  switch (type) {
    case HostElemType::Wall: return {56, 82, 158};
    case HostElemType::Slab: return {170, 170, 170};
    case HostElemType::Roof: return {50, 60, 150};
    case HostElemType::Column: return {180, 180, 180};
    case HostElemType::Beam: return {150, 150, 150};
    case HostElemType::Window:
    case HostElemType::Skylight: return {225, 200, 150};
    case HostElemType::Door: return {60, 100, 150};
    case HostElemType::Object:
    case HostElemType::Lamp: return {70, 110, 150};
    case HostElemType::Mesh: return {80, 150, 90};
    case HostElemType::Zone: return {200, 215, 200};
    case HostElemType::Stair:
    case HostElemType::Railing: return {90, 120, 160};
    default: return {130, 130, 130};
  }
}

API_3DProjectionInfo SimRenderState::DefaultProjection() {
  API_3DProjectionInfo p;
  p.isPersp = 1;
  p.viewCone = 1.0471975511965976;  // 60 degrees
  p.cameraX = 40.0, p.cameraY = -40.0, p.cameraZ = 25.0;
  p.targetX = 0.0, p.targetY = 0.0, p.targetZ = 0.0;
  p.cameraZ = 25.0;
  // Must follow the camera and target values, from which azimuth and distance are computed.
  SetAzimuth(p);
  return p;
}

API_3DWindowInfo SimRenderState::DefaultWindow() {
  API_3DWindowInfo w;
  w.flag0 = 1;
  w.flag6 = 1;
  w.hSize = 800;
  w.vSize = 600;
  w.xRatio = 1.0;
  w.yRatio = 1.0;
  return w;
}

API_3DStyle SimRenderState::DefaultStyle() {
  API_3DStyle s;
  // Engine 1 is the value Picture3D requires, so highlights show without a style change.
  s.engine = 1;
  s.modelDisplay = 2;
  s.contours = 1;
  return s;
}

API_RendImage SimRenderState::DefaultRendering() {
  API_RendImage r;
  r.hSize = 1600;
  r.vSize = 1200;
  r.outResolution = 72;
  r.proportional = 1;
  r.skyRGB[0] = 0.6, r.skyRGB[1] = 0.75, r.skyRGB[2] = 0.95;
  r.earthRGB[0] = 0.45, r.earthRGB[1] = 0.4, r.earthRGB[2] = 0.3;
  r.bkgResolution = 72;
  r.scaleType = 0;  // the picture follows the window; 1 would fix hSize x vSize
  return r;
}

// The table is filled once, on the first call, and the same pointer is handed out from then on.
const HostViewPictureCalls* RenderDomain() {
  static const HostViewPictureCalls calls = [] {
    HostViewPictureCalls c;
    c.getCurrentWindow = &GetCurrentWindow;
    c.changeWindow = &ChangeWindow;
    c.get3DProjectionSets = &Get3DProjectionSets;
    c.change3DProjection = &Change3DProjection;
    c.get3DWindowSets = &Get3DWindowSets;
    c.change3DWindowSets = &Change3DWindowSets;
    c.get3DStyle = &Get3DStyle;
    c.change3DStyle = &Change3DStyle;
    c.zoomToElements = &ZoomToElements;
    c.rebuildDatabase = &RebuildDatabase;
    c.redraw = &Redraw;
    c.getZoom = &GetZoom;
    c.setZoom = &SetZoom;
    c.getSpecialFolder = &GetSpecialFolder;
    c.savePicture = &SavePicture;
    c.getRenderingSets = &GetRenderingSets;
    c.setElementHighlight = &SetElementHighlight;
    c.clearElementHighlight = &ClearElementHighlight;
    return c;
  }();
  return &calls;
}

SimRenderState& RenderState() {
  static SimRenderState state;
  return state;
}

// Assigns over the one state object, so references to it stay valid while counts, planned
// failures, hooks and view settings return to their defaults.
void ResetRenderState() { RenderState() = SimRenderState{}; }

std::filesystem::path RenderTemporaryFolder() {
  // A folder set in the state takes precedence and is created if needed, but it is not registered
  // for removal at exit.
  std::filesystem::path folder = RenderState().temporaryFolder;
  std::error_code ec;
  if (folder.empty()) {
    const std::filesystem::path system = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    folder = system / ("hostsim-temp-" + std::to_string(::getpid()));
    // The process's own folder ends with it, as a host's temporary folder would; a forked
    // child that exits leaves its parent's folder alone.
    struct OwnFolder {
      std::filesystem::path path;
      pid_t owner = 0;
      ~OwnFolder() {
        std::error_code ignored;
        if (!path.empty() && ::getpid() == owner) std::filesystem::remove_all(path, ignored);
      }
    };
    static OwnFolder own;
    // Registered once, on first use; the static object's destructor then removes the folder at
    // normal process exit.
    if (own.path.empty()) {
      own.path = folder;
      own.owner = ::getpid();
    }
  }
  // An existing folder is not an error, so repeated calls give the same path.
  std::filesystem::create_directories(folder, ec);
  return ec ? std::filesystem::path() : folder;
}

}  // namespace HostSim
