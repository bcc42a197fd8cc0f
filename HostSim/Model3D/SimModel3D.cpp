/*
 * Stands in for the host's 3D model calls by turning each project element into a plain box. The
 * calls in the table share one process-wide state: sights are created and selected there,
 * generating stores a model in it, and reading copies that model out. Each call first goes through
 * Enter, which logs it and may answer a planned fault instead, so the body runs only when Enter
 * returns true.
 */
#include "HostSim/Model3D/SimModel3D.h"

#include "HostSim/Core/SimHost.h"
#include "HostSim/Project/SimModel.h"

#include <string>

namespace HostSim {
namespace {

// The same value as SimErr::BadParameters in SimShell.h; a change to one needs the other.
constexpr GSErrCode kBadParameters = static_cast<GSErrCode>(0x81060068u);

// Records the call and answers a planned fault, if any; null when there is no host.
bool Enter(const char* name, GSErrCode& planned) {
  SimHost* host = SimHost::Current();
  if (host == nullptr) {
    planned = HostErr::NotAvailable;
    return false;
  }
  // Logged before the fault is looked up, so a call that is made to fail still appears in the log.
  host->Log().Add(name);
  if (!host->Loop().IsMainThread()) host->NoteOffMainThreadCall(name);
  // A planned fault wins over the caller's argument checks, which come after Enter, and leaves the
  // state untouched.
  if (auto code = host->Faults().Take(name)) {
    planned = *code;
    return false;
  }
  planned = HostErr::NoError;
  return true;
}

// An empty name means the type has no surface of its own and FacePolygon falls back to the generic
// material.
const char* SurfaceFor(API_ElemTypeID type) {
  switch (type) {
    case HostElemType::Wall:
      return "Brick";
    case HostElemType::Window:
    case HostElemType::Door:
    case HostElemType::Skylight:
    case HostElemType::CurtainWall:
      return "Glass";
    case HostElemType::Object:
    case HostElemType::Stair:
    case HostElemType::Railing:
      return "Wood";
    default:
      return "";
  }
}

ModelerAPI::Polygon FacePolygon(const SimModel& model, API_ElemTypeID type) {
  ModelerAPI::Polygon polygon;
  const std::string surface = SurfaceFor(type);
  // The attribute is also null when the model has no surface of that name, which leads to the same
  // generic material with index 0.
  const SimAttribute* attribute = surface.empty() ? nullptr : model.AttributeByName("Surface", surface);
  if (attribute != nullptr) {
    polygon.materialIndex = attribute->index;
    polygon.material.name = GS::UniString(attribute->name);
    polygon.material.surface = ModelerAPI::Color{attribute->red, attribute->green, attribute->blue};
    // The attribute holds a percentage and the polygon a fraction: 25 becomes 0.25.
    polygon.material.transparency = attribute->transparency / 100.0;
  } else {
    polygon.materialIndex = 0;
    polygon.material.name = GS::UniString("Generic");
  }
  return polygon;
}

ModelerAPI::MeshBody BoxBody(const SimModel& model, API_ElemTypeID type, const API_Box3D& box) {
  ModelerAPI::MeshBody body;
  // Vertex k (0-based) has x from bit 0, y from bit 1, z from bit 2.
  for (int k = 0; k < 8; ++k) {
    // For example k = 5 is binary 101, which gives xMax, yMin, zMax.
    body.vertices.push_back(ModelerAPI::Vertex{(k & 1) ? box.xMax : box.xMin, (k & 2) ? box.yMax : box.yMin,
                                               (k & 4) ? box.zMax : box.zMin});
  }
  struct Face {
    int corners[4];
    ModelerAPI::Vector normal;
  };
  // Corners counter-clockwise seen from outside.
  static const Face faces[6] = {
      {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 1, 5, 4}, {0, -1, 0}},
      {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
  };
  // Each face becomes a polygon with a single convex part, so a body has 8 shared vertices and 6
  // polygons.
  for (const Face& face : faces) {
    ModelerAPI::Polygon polygon = FacePolygon(model, type);
    ModelerAPI::ConvexPolygon convex;
    for (int corner : face.corners) {
      // The face table counts vertices from 0 but the body's indices start at 1, so the bottom
      // face 0, 2, 3, 1 is stored as 1, 3, 4, 2.
      convex.vertexIndices.push_back(corner + 1);
      // One normal goes in per corner, keeping this list the same length as the indices.
      convex.normals.push_back(face.normal);
    }
    polygon.convexPolygons.push_back(std::move(convex));
    body.polygons.push_back(std::move(polygon));
  }
  return body;
}

GSErrCode Create3DSight(API_SightID* sight) {
  GSErrCode err = 0;
  if (!Enter("create3DSight", err)) return err;
  if (sight == nullptr) return kBadParameters;
  SimModel3DState& state = Model3DState();
  *sight = state.nextSight++;
  state.sights.insert(*sight);
  return 0;
}

GSErrCode Select3DSight(API_SightID sight, API_SightID* previous) {
  GSErrCode err = 0;
  if (!Enter("select3DSight", err)) return err;
  SimModel3DState& state = Model3DState();
  // Sight 0 is accepted without having been created and leaves no created sight selected. The
  // check comes before both writes, so a refused call changes nothing.
  if (previous == nullptr || (sight != 0 && state.sights.count(sight) == 0)) return kBadParameters;
  *previous = state.selected;
  state.selected = sight;
  return 0;
}

GSErrCode Delete3DSight(API_SightID sight) {
  GSErrCode err = 0;
  if (!Enter("delete3DSight", err)) return err;
  SimModel3DState& state = Model3DState();
  if (state.sights.erase(sight) == 0 || state.selected == sight) return kBadParameters;
  return 0;
}

GSErrCode Generate3DModel(const std::vector<API_Guid>* elements) {
  GSErrCode err = 0;
  if (!Enter("generate3DModel", err)) return err;
  if (elements == nullptr) return kBadParameters;
  SimModel3DState& state = Model3DState();
  ++state.generateCalls;
  // Current() was found non-null by Enter. The new model replaces the stored one rather than
  // adding to it.
  state.generated = GenerateBoxModel(SimHost::Current()->Project().Model(), *elements);
  // An optional hook can alter the boxes before any read sees them.
  if (state.adjust) state.adjust(state.generated);
  state.hasModel = true;
  return 0;
}

// Reading before anything was generated succeeds with an empty model. The caller gets a copy,
// which later generate calls do not change.
GSErrCode Read3DModel(ModelerAPI::Model* model) {
  GSErrCode err = 0;
  if (!Enter("read3DModel", err)) return err;
  if (model == nullptr) return kBadParameters;
  const SimModel3DState& state = Model3DState();
  *model = state.hasModel ? state.generated : ModelerAPI::Model();
  return 0;
}

GSErrCode GetApplicationInfo(API_ApplicationInfo* info) {
  GSErrCode err = 0;
  if (!Enter("getApplicationInfo", err)) return err;
  if (info == nullptr) return kBadParameters;
  *info = Model3DState().application;
  return 0;
}

}  // namespace

// Translates the host's element type into the separate numbering used by the 3D model; types not
// listed give 0 but still get a box.
std::int32_t ModelElementType(API_ElemTypeID hostType) {
  switch (hostType) {
    case HostElemType::Wall: return 1;
    case HostElemType::Slab: return 2;
    case HostElemType::Roof: return 3;
    case HostElemType::CurtainWall: return 4;
    case HostElemType::Shell: return 10;
    case HostElemType::Skylight: return 11;
    case HostElemType::Morph: return 12;
    case HostElemType::Door: return 13;
    case HostElemType::Window: return 14;
    case HostElemType::Object: return 15;
    case HostElemType::Lamp: return 16;
    case HostElemType::Column: return 17;
    case HostElemType::Mesh: return 18;
    case HostElemType::Beam: return 19;
    case HostElemType::Zone: return 20;
    case HostElemType::Stair: return 21;
    case HostElemType::Railing: return 25;
    case HostElemType::Opening: return 44;
    default: return 0;
  }
}

// Keeps the order of the given ids. Unknown ids are skipped, so the result can be shorter than the
// input and positions need not match; an id given twice yields two elements.
ModelerAPI::Model GenerateBoxModel(const SimModel& model, const std::vector<API_Guid>& elements) {
  ModelerAPI::Model out;
  for (const API_Guid& guid : elements) {
    const SimElement* element = model.Find(guid);
    if (element == nullptr) continue;
    ModelerAPI::Element generated;
    generated.type = ModelElementType(element->type);
    generated.meshBodies.push_back(BoxBody(model, element->type, model.Bounds(*element)));
    out.elements.push_back(std::move(generated));
  }
  return out;
}

// The table is filled once, on the first call, and the pointer stays valid until the program ends.
const HostModel3DCalls* Model3DDomain() {
  static const HostModel3DCalls calls = [] {
    HostModel3DCalls c;
    c.create3DSight = &Create3DSight;
    c.select3DSight = &Select3DSight;
    c.delete3DSight = &Delete3DSight;
    c.generate3DModel = &Generate3DModel;
    c.read3DModel = &Read3DModel;
    c.getApplicationInfo = &GetApplicationInfo;
    return c;
  }();
  return &calls;
}

// The state belongs to the process and not to a SimHost, so it carries over from one host to the
// next unless ResetModel3DState is called.
SimModel3DState& Model3DState() {
  static SimModel3DState state;
  return state;
}

// Assigns over the same object, so references already taken stay valid; sights, the stored model
// and the adjust hook all return to their defaults.
void ResetModel3DState() { Model3DState() = SimModel3DState{}; }

}  // namespace HostSim
