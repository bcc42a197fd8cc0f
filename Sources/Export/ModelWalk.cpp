/*
 * Walks the host model's elements, bodies, polygons and convex parts and passes their triangles to
 * the GlbBuilder one element at a time. TriangulateBody collects an element into a shared
 * PendingMesh and its plan box, and EmitTriangles hands that mesh over, so an element can still be
 * discarded as a whole. With building scope on, a first pass exports the anchor elements and grows
 * the envelope, and a second pass tests the rest against it; otherwise the second pass exports
 * everything. The stop reason in WalkContext is checked at every level and ends the walk.
 */
#include "Export/ModelExport.h"

#include "Platform/OS/CLocaleFormat.h"
#include "Shell/Logger.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

// Limits the vegetation rule to objects, so cut-out textures on other types are kept.
constexpr std::int32_t kObjectType = 15;

void LogInfo(const std::string& text) { Logger::Instance().Write(LogLevel::Info, text); }

// Reads polygon p's triangles into pending, each of its convex parts as a fan from its first
// corner; throws as the host library does, keeping the triangles read before.
void TriangulatePolygon(const ModelerAPI::MeshBody& body, const ModelerAPI::Polygon& polygon, std::int32_t material,
                        PendingMesh& pending, CornerSharing& sharing, Box2& box) {
  // Convex parts, corners, polygons, bodies and elements are all numbered from 1 in the host
  // library.
  const std::int32_t convexCount = polygon.GetConvexPolygonCount();
  for (std::int32_t c = 1; c <= convexCount; ++c) {
    ModelerAPI::ConvexPolygon convex;
    polygon.GetConvexPolygon(c, &convex);
    const std::int32_t corners = convex.GetVertexCount();
    if (corners < 3) continue;
    // Each corner is read once; the fan's triangles share it.
    auto readCorner = [&](std::int32_t corner) {
      const std::int32_t index = convex.GetVertexIndex(corner);
      ModelerAPI::Vertex vertex;
      body.GetVertex(index, &vertex, ModelerAPI::CoordinateSystem::World);
      ModelerAPI::Vector n;
      convex.GetNormalVectorByVertex(corner, ModelerAPI::CoordinateSystem::World, &n);
      ModelerAPI::TextureCoordinate t;
      // A corner without a texture coordinate gets the default one; letting the exception out
      // would lose the rest of the polygon.
      try {
        polygon.GetTextureCoordinate(&vertex, &t);
      } catch (...) {
        t = ModelerAPI::TextureCoordinate{};
      }
      const GlbCorner values{{vertex.x, vertex.y, vertex.z}, {n.x, n.y, n.z}, {t.u, t.v}};
      return sharing.Place(index, values, pending.corners);
    };
    const std::uint32_t first = readCorner(1);
    std::uint32_t previous = readCorner(2);
    // A part with 5 corners gives the triangles (1,2,3), (1,3,4) and (1,4,5), always two fewer
    // than its corners.
    for (std::int32_t j = 2; j <= corners - 1; ++j) {
      const std::uint32_t next = readCorner(j + 1);
      const GlbMeshTriangle triangle{material, {first, previous, next}};
      // The plan box grows only from corners of triangles, so skipped polygons do not affect the
      // envelope test.
      for (const std::uint32_t place : triangle.corners) {
        box.Extend(pending.corners[place].position[0], pending.corners[place].position[1]);
      }
      pending.triangles.push_back(triangle);
      previous = next;
    }
  }
}

// A body or polygon that throws is counted and passed over, so one bad piece does not cost the
// element. A stop returns at once and leaves pending partly filled.
void WalkBodies(const ModelerAPI::Element& element, bool tessellated, std::int32_t count,
                const ModelExportOptions& options, GlbBuilder& builder, ExportMaterialCache& cache,
                PendingMesh& pending, CornerSharing& sharing, Box2& box, ModelExportResult& result,
                WalkContext& context) {
  const std::int32_t type = element.GetType();
  for (std::int32_t b = 1; b <= count; ++b) {
    // The pending count lets the callback weigh triangles that the builder has not received yet.
    if (ModelExport::CheckStop(context, builder, pending.triangles.size())) return;
    // Vertex indices count within one body, so the same index in the next body is a different
    // point.
    sharing.NextBody();
    ModelerAPI::MeshBody body;
    std::int32_t polygons = 0;
    try {
      if (tessellated) {
        element.GetTessellatedBody(b, &body);
      } else {
        element.GetMeshBody(b, &body);
      }
      polygons = body.GetPolygonCount();
    } catch (...) {
      ++result.bodyExceptions;
      continue;
    }
    for (std::int32_t p = 1; p <= polygons; ++p) {
      if (ModelExport::CheckStop(context, builder, pending.triangles.size())) return;
      try {
        ModelerAPI::Polygon polygon;
        body.GetPolygon(p, &polygon);
        const std::int32_t material = ModelExport::MaterialFor(polygon, builder, cache);
        // A material outside the cache's table, negative ones included, counts as not cut-out.
        const bool cutout = material >= 0 && static_cast<std::size_t>(material) < cache.cutout.size() &&
                            cache.cutout[static_cast<std::size_t>(material)];
        if (options.excludeVegetation && type == kObjectType && cutout) {
          ++result.vegetationPolygonsSkipped;
          continue;
        }
        TriangulatePolygon(body, polygon, material, pending, sharing, box);
      } catch (...) {
        ++result.polygonExceptions;
      }
    }
  }
}

}  // namespace

namespace ModelExport {

void StepProgress(WalkContext& context) {
  // Counted on entering an element, so skipped ones advance the progress too and a full walk ends
  // at stepsTotal.
  context.stepsDone += 1;
  if (context.options != nullptr && context.options->progress) {
    context.options->progress(context.stepsDone, context.stepsTotal);
  }
}

// Once a reason is set the callback is not asked again, so the first reason is the one reported.
// Without options or a stop callback the walk goes on.
bool CheckStop(WalkContext& context, const GlbBuilder& builder, std::uint64_t pending) {
  if (context.stopReason != 0) return true;
  if (context.options == nullptr || !context.options->stop) return false;
  context.stopReason = static_cast<std::uint32_t>(context.options->stop(builder.EstimatedSize(), pending));
  return context.stopReason != 0;
}

// Returns whether the type is skipped in both passes. Only the first pass sets count, otherwise
// each skip would be counted twice.
bool CountSkip(std::int32_t type, const ModelExportOptions& options, ModelExportResult& result, bool count) {
  std::int32_t* counter = nullptr;
  if (type == 20) {
    counter = &result.zonesSkipped;
  } else if (type >= 44 && type <= 46) {
    // Site meshes are skipped only when the option is off; when kept, they are no anchors and
    // still have to pass the envelope test under building scope.
    counter = &result.openingsSkipped;
  } else if (type == 18 && !options.includeSiteMesh) {
    counter = &result.siteSkipped;
  }
  if (counter == nullptr) return false;
  if (count) ++*counter;
  return true;
}

// Replaces the content of pending but only widens box, so callers pass a fresh box for each
// element. After a stop the mesh may be incomplete, and callers must check stopReason before using
// it.
void TriangulateBody(const ModelerAPI::Element& element, const ModelExportOptions& options, GlbBuilder& builder,
                     ExportMaterialCache& cache, PendingMesh& pending, CornerSharing& sharing, Box2& box,
                     ModelExportResult& result, WalkContext& context) {
  // Clearing keeps the capacity, so the buffers are reused from element to element.
  pending.corners.clear();
  pending.triangles.clear();
  std::int32_t tessellated = 0;
  try {
    tessellated = element.GetTessellatedBodyCount();
  } catch (...) {
    // A failed count is treated as no tessellated bodies, which leads on to the plain mesh bodies.
    // Only one of the two kinds is walked, so no surface is exported twice.
    tessellated = 0;
  }
  if (tessellated > 0) {
    WalkBodies(element, true, tessellated, options, builder, cache, pending, sharing, box, result, context);
    return;
  }
  std::int32_t meshes = 0;
  try {
    meshes = element.GetMeshBodyCount();
  } catch (...) {
    meshes = 0;
  }
  WalkBodies(element, false, meshes, options, builder, cache, pending, sharing, box, result, context);
}

// Returns how many triangles the builder stored, which can be fewer than were pending; only those
// enter the summary.
std::int32_t EmitTriangles(const PendingMesh& pending, GlbBuilder& builder, ElementTypeSummary& summary) {
  // The element's triangles go to the builder in one batch, after each material's share of
  // them is announced.
  const std::vector<GlbMeshTriangle>& triangles = pending.triangles;
  std::vector<std::pair<std::int32_t, std::uint64_t>> perMaterial;
  std::size_t share = 0;  // the entry of the material last met: triangles come in runs
  for (const GlbMeshTriangle& t : triangles) {
    // Looks for another entry only when the material changes. Materials 5, 5, 2, 5 give the
    // entries (5, 3) and (2, 1): the last triangle finds the first entry again.
    if (share >= perMaterial.size() || perMaterial[share].first != t.material) {
      share = 0;
      while (share < perMaterial.size() && perMaterial[share].first != t.material) ++share;
      if (share == perMaterial.size()) perMaterial.emplace_back(t.material, 0);
    }
    ++perMaterial[share].second;
  }
  for (const auto& [material, count] : perMaterial) builder.Reserve(material, count);
  // A plain array, because AddMesh takes a pointer to bool, which std::vector<bool> cannot give.
  // The flags start uninitialised and are read only after that call.
  const std::unique_ptr<bool[]> stored(new bool[triangles.size()]);
  builder.AddMesh(pending.corners, triangles, stored.get());

  std::int32_t accepted = 0;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (!stored[i]) continue;
    ++accepted;
    for (const std::uint32_t place : triangles[i].corners) {
      const double* p = pending.corners[place].position;
      summary.span.Extend(p[0], p[1], p[2]);
    }
  }
  summary.triangles += accepted;
  // An element whose triangles were all refused does not count as one of its type.
  if (accepted > 0) summary.elements += 1;
  return accepted;
}

std::int32_t WalkElements(const ModelerAPI::Model& model, const ModelExportOptions& options, GlbBuilder& builder,
                          ModelExportResult& result, WalkContext& context) {
  ExportMaterialCache materials;
  std::map<std::int32_t, ElementTypeSummary> summaries;  // by model element type, sorted
  PendingMesh pending;
  pending.corners.reserve(4096);
  pending.triangles.reserve(4096);
  CornerSharing sharing;
  const std::int32_t n = model.GetElementCount();
  result.modelElements = n;
  // Both passes visit every element, so 500 elements make 1000 steps even when the first pass
  // exports nothing.
  context.stepsTotal = 2 * n;
  std::int32_t contributing = 0;
  Box2 envelope;

  // Pass 1: count the skips and, when scoping to the building, export the anchor elements
  // and grow the envelope from their plan boxes.
  for (std::int32_t i = 1; i <= n; ++i) {
    StepProgress(context);
    // Nothing is pending between elements, hence the 0.
    if (context.stopReason != 0 || CheckStop(context, builder, 0)) break;
    ModelerAPI::Element element;
    model.GetElement(i, &element);
    const std::int32_t type = element.GetType();
    // CountSkip comes first so that skips are counted even without building scope, when this pass
    // exports nothing.
    if (CountSkip(type, options, result, true) || !options.buildingOnly || !IsAnchorType(type)) continue;
    Box2 box;
    TriangulateBody(element, options, builder, materials, pending, sharing, box, result, context);
    // Leaves before emitting, so a half-read element never reaches the builder.
    if (context.stopReason != 0) break;
    if (EmitTriangles(pending, builder, summaries[type]) > 0) {
      ++contributing;
      // Two opposite corners are enough to take in the whole box. Anchors that stored no triangle
      // do not widen the envelope.
      if (box.valid) {
        envelope.Extend(box.minX, box.minY);
        envelope.Extend(box.maxX, box.maxY);
      }
    }
  }

  if (options.buildingOnly) {
    if (envelope.valid) {
      LogInfo(Platform::OS::FormatCLocale("ModelExport: building envelope from anchor elements: %.1f x %.1f m",
                     envelope.maxX - envelope.minX, envelope.maxY - envelope.minY));
    } else {
      Logger::Instance().Write(LogLevel::Warn,
                               "ModelExport: no wall/roof/column-class elements found; cannot scope to a building - "
                               "exporting all visible geometry");
    }
  }

  // Pass 2: everything else, kept when it lies mostly inside the envelope.
  for (std::int32_t i = 1; i <= n && context.stopReason == 0; ++i) {
    StepProgress(context);
    if (context.stopReason != 0 || CheckStop(context, builder, 0)) break;
    ModelerAPI::Element element;
    model.GetElement(i, &element);
    const std::int32_t type = element.GetType();
    // With building scope on, the anchors were exported in the first pass and would appear twice
    // here.
    if (CountSkip(type, options, result, false) || (options.buildingOnly && IsAnchorType(type))) continue;
    Box2 box;
    TriangulateBody(element, options, builder, materials, pending, sharing, box, result, context);
    if (context.stopReason != 0) break;
    // Elements without triangles are not reported as lying outside.
    if (pending.triangles.empty()) continue;
    // Without an envelope there is nothing to test against, so everything is kept. A 2 x 1 box
    // with 1.2 x 1 inside has a ratio of 0.6 and is kept, as is one at exactly 0.5.
    const bool emit = !options.buildingOnly || !envelope.valid || Box2::OverlapRatio(box, envelope) >= 0.5;
    if (emit) {
      if (EmitTriangles(pending, builder, summaries[type]) > 0) ++contributing;
    } else {
      ++result.outsideSkipped;
      result.outsideTriangles += static_cast<std::int32_t>(pending.triangles.size());
    }
  }

  // The map is ordered by type, so its entries are copied out to be ranked by triangle count. This
  // summary is logged after a stop as well.
  std::vector<std::pair<std::int32_t, ElementTypeSummary>> ranked(summaries.begin(), summaries.end());
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return a.second.triangles > b.second.triangles; });
  // At least 1, so the percentages never divide by zero; 300 triangles of 1200 show as 25.0%.
  const double total = static_cast<double>(std::max<std::uint64_t>(builder.trianglesWritten, 1));
  for (const auto& [type, summary] : ranked) {
    // Looking up summaries[type] creates an entry even when nothing was stored, and such entries
    // are left out here.
    if (summary.triangles <= 0) continue;
    const std::string name = ElementTypeName(type).value_or("type " + std::to_string(type));
    const Box3& s = summary.span;
    LogInfo(Platform::OS::FormatCLocale("ModelExport:   %-20s %7ld tris (%4.1f%%) from %5d elem, span %.1f x %.1f x %.1f m", name.c_str(),
                   static_cast<long>(summary.triangles), summary.triangles * 100.0 / total, summary.elements,
                   s.maxX - s.minX, s.maxY - s.minY, s.maxZ - s.minZ));
  }
  LogInfo("ModelExport: " + std::to_string(materials.colouredFromAttribute) + " of " +
          std::to_string(materials.materials.size()) + " materials coloured from their attribute (" +
          std::to_string(materials.differedFromModeler) + " differed from ModelerAPI)");
  return contributing;
}

}  // namespace ModelExport
}  // namespace Korvane
