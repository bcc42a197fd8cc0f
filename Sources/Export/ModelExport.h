#pragma once
// The model walk: turns what the host shows in 3D (elements shown in 3D on a visible
// layer) into the triangles, materials and textures of a GlbBuilder, optionally scoped to
// the building's envelope, and either writes the .glb at once or hands the builder on.
// Main thread only, the stop and progress callbacks included.

#include "Export/CornerSharing.h"
#include "Export/ExportMaterials.h"
#include "Export/GlbBuilder.h"
#include "Export/ModelExportGeometry.h"
#include "Platform/Modeler/ModelerAPI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {

// The stop callback's answer; any non-zero answer ends the walk.
enum class ModelExportStop : std::uint32_t { Go = 0, PastDeadline = 1, OverBudget = 2, Cancelled = 3 };

struct ModelExportOptions {
  bool includeSiteMesh = false;   // keep site and terrain meshes
  bool buildingOnly = true;       // scope to the building envelope
  bool excludeVegetation = true;  // drop cut-out textured polygons of objects
  // (estimated file bytes, pending triangles of the element) -> go on or why to stop.
  std::function<ModelExportStop(std::uint64_t, std::uint64_t)> stop;
  std::function<void(std::int32_t, std::int32_t)> progress;  // (done, total) element steps
  bool buildGlb = false;  // write the .glb inside Run
};

struct [[nodiscard]] ModelExportResult {
  std::uint32_t code = 0;  // host code of the failed step; 0x81060001 after an exception
  bool nothingToExport = false;
  std::string message;  // empty on success
  std::vector<std::uint8_t> glb;
  GlbStats stats;
  std::shared_ptr<GlbBuilder> builder;  // when buildGlb is off
  std::uint32_t stopReason = 0;
  std::uint64_t modelMs = 0;
  std::uint64_t walkMs = 0;
  std::string projectName, viewName, appVersion, fileName;
  std::uint32_t listedElements = 0;
  std::int32_t modelElements = 0;
  std::int32_t zonesSkipped = 0, openingsSkipped = 0, siteSkipped = 0;
  std::int32_t vegetationPolygonsSkipped = 0;
  std::int32_t outsideSkipped = 0, outsideTriangles = 0;
  std::int32_t bodyExceptions = 0, polygonExceptions = 0;
};

struct WalkContext {
  const ModelExportOptions* options = nullptr;
  std::uint32_t stopReason = 0;  // sticky once non-zero
  std::int32_t stepsDone = 0;
  std::int32_t stepsTotal = 0;  // twice the model's elements: the model is walked twice
};

// An element's triangles as the walk reads them: each corner read from the host once and
// shared by the triangles that meet at it, and the triangles naming their corners.
struct PendingMesh {
  std::vector<GlbCorner> corners;
  std::vector<GlbMeshTriangle> triangles;
};

struct ElementTypeSummary {
  std::int32_t elements = 0;  // elements of the type that contributed a triangle
  std::int32_t triangles = 0;
  Box3 span;
};

namespace ModelExport {

ModelExportResult Run(const ModelExportOptions& options);

std::int32_t WalkElements(const ModelerAPI::Model& model, const ModelExportOptions& options, GlbBuilder& builder,
                          ModelExportResult& result, WalkContext& context);
void TriangulateBody(const ModelerAPI::Element& element, const ModelExportOptions& options, GlbBuilder& builder,
                     ExportMaterialCache& cache, PendingMesh& pending, CornerSharing& sharing, Box2& box,
                     ModelExportResult& result, WalkContext& context);
std::int32_t EmitTriangles(const PendingMesh& pending, GlbBuilder& builder, ElementTypeSummary& summary);
void FillVersionInfo(ModelExportResult& result);
void StepProgress(WalkContext& context);
bool CheckStop(WalkContext& context, const GlbBuilder& builder, std::uint64_t pending);
bool CountSkip(std::int32_t type, const ModelExportOptions& options, ModelExportResult& result, bool count);

}  // namespace ModelExport

// A file name from a project or window name: no reserved or control characters, no
// leading or trailing blanks, tabs and dots, at most 80 bytes (cut at a character).
std::string SafeFileName(const std::string& text);
// Drops one trailing ".pln", ".plp", ".pla", ".mod" or ".tpl" (any letter case) from a
// name longer than that extension.
std::string StripProjectExtension(const std::string& name);
// The host text as UTF-8.
std::string UniStringToText(const GS::UniString& text);

}  // namespace Korvane
