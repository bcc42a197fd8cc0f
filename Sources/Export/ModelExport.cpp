/*
 * Runs one export from start to finish: it creates a 3D sight of its own and selects it, has the
 * host generate a 3D model from the visible elements, walks that model into a GlbBuilder, and then
 * either builds the .glb bytes or hands the builder to the caller. Each step needs the one before
 * it, so the first failure, empty list or stop ends the run. Every outcome is reported through the
 * one ModelExportResult that all steps fill in. Run catches whatever the steps throw and turns it
 * into an error result.
 */
#include "Export/ModelExport.h"

#include "Foundation/MonotonicClock.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/Model3DCalls.h"
#include "Platform/OS/CLocaleFormat.h"
#include "Shell/Logger.h"
#include "Shell/Version.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

// Used for failures that carry no host code. The top bit is set, so read as a signed number it is
// -2130313215.
constexpr std::uint32_t kGeneralError = 0x81060001u;

// Messages show the code as a signed decimal, while result.code holds the same bits unsigned, so
// the two can look different for one failure.
std::string CodeText(GSErrCode code) { return std::to_string(static_cast<std::int32_t>(code)); }

void Fail(ModelExportResult& result, GSErrCode code, const std::string& message) {
  result.code = static_cast<std::uint32_t>(code);
  result.message = message;
}

// Having nothing to export is not a failure: the code stays 0, and callers tell it from a success
// by the flag.
void Nothing(ModelExportResult& result, const std::string& message) {
  result.code = 0;
  result.nothingToExport = true;
  result.message = message;
}

// Fractions are cut off, so 12.9 ms becomes 12. A negative span gives 0, because converting a
// negative double to an unsigned type is undefined.
std::uint64_t WholeMs(double start) {
  const double ms = MonotonicMs() - start;
  return ms > 0.0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Selects the sight that was selected before and deletes the export's own, on every exit.
class SightGuard {
 public:
  explicit SightGuard(API_SightID created) : created_(created) {}
  // A copy would delete the same sight a second time.
  SightGuard(const SightGuard&) = delete;
  SightGuard& operator=(const SightGuard&) = delete;
  // To be called only once the select has succeeded; until then the destructor deletes the created
  // sight without selecting another.
  void Selected(API_SightID previous) {
    previous_ = previous;
    selected_ = true;
  }
  // The previous sight is selected first, so that the one being deleted is no longer the current
  // one.
  ~SightGuard() {
    try {
      if (selected_) {
        API_SightID replaced = 0;
        HostCallSelect3DSight(previous_, replaced);
      }
      HostCallDelete3DSight(created_);
    } catch (...) {
      // Leaving the host's sight as it is beats ending the process from a destructor.
    }
  }

 private:
  API_SightID created_;
  API_SightID previous_ = 0;
  bool selected_ = false;
};

void RunSteps(const ModelExportOptions& options, ModelExportResult& result) {
  // Filled before any step can fail, so that results of failed, empty and stopped runs carry the
  // names too.
  ModelExport::FillVersionInfo(result);

  API_SightID sight = 0;
  if (const GSErrCode err = HostCallCreate3DSight(sight); err != 0) {
    return Fail(result, err, "could not create a 3D sight (err " + CodeText(err) + ")");
  }
  // From here on every return and exception cleans up the sight. The model and the builder are
  // declared later, so they are destroyed before the sight is deleted.
  SightGuard guard(sight);
  API_SightID previous = 0;
  if (const GSErrCode err = HostCallSelect3DSight(sight, previous); err != 0) {
    return Fail(result, err, "could not select the 3D sight (err " + CodeText(err) + ")");
  }
  guard.Selected(previous);

  const API_ElemType allTypes{};
  std::vector<API_Guid> visible;
  if (const GSErrCode err =
          HostCallGetElementList(allTypes, visible, HostElemFilter::In3D | HostElemFilter::OnVisibleLayer);
      err != 0) {
    return Fail(result, err, "could not list the 3D-visible elements (err " + CodeText(err) + ")");
  }
  result.listedElements = static_cast<std::uint32_t>(visible.size());
  std::vector<API_Guid> capable;
  // This second, wider list only feeds the log line; if it fails, the export goes on without it.
  if (HostCallGetElementList(allTypes, capable, HostElemFilter::In3D) == 0) {
    Logger::Instance().Write(LogLevel::Info, "ModelExport: 3D-capable elements=" + std::to_string(capable.size()) +
                                                 ", on a visible layer=" + std::to_string(visible.size()));
  }
  if (visible.empty()) return Nothing(result, "nothing is visible in 3D");

  const double modelStart = MonotonicMs();
  const GSErrCode generated = HostCallGenerate3DModel(visible);
  // Taken before the error check, so a failed generation still reports how long it ran.
  result.modelMs = WholeMs(modelStart);
  if (generated != 0) {
    return Fail(result, generated, "could not generate the 3D model (err " + CodeText(generated) + ")");
  }
  ModelerAPI::Model model;
  if (const GSErrCode err = HostCallRead3DModel(model); err != 0) {
    return Fail(result, err, "could not read the generated 3D model (err " + CodeText(err) + ")");
  }
  if (model.GetElementCount() <= 0) return Nothing(result, "the generated 3D model is empty");

  auto builder = std::make_unique<GlbBuilder>();
  WalkContext context;
  // The walk reaches the stop and progress callbacks through this pointer, so the options must
  // outlive the context.
  context.options = &options;
  const double walkStart = MonotonicMs();
  const std::int32_t contributed = ModelExport::WalkElements(model, options, *builder, result, context);
  result.walkMs = WholeMs(walkStart);

  // Checked before the triangle count, since a walk stopped early may have no triangles yet and
  // would otherwise be reported as nothing to export. The code stays 0, and the partly filled
  // builder is dropped on return.
  if (context.stopReason != 0) {
    result.code = 0;
    result.stopReason = context.stopReason;
    result.message = "the walk was stopped";
    Logger::Instance().Write(LogLevel::Info, "ModelExport: walk stopped after " +
                                                 std::to_string(context.stepsDone) + " of " +
                                                 std::to_string(context.stepsTotal) + " element steps, " +
                                                 std::to_string(result.walkMs) + " ms");
    return;
  }
  Logger::Instance().Write(
      LogLevel::Info,
      "ModelExport: walked " + std::to_string(result.modelElements) + " model element(s); " +
          std::to_string(contributed) + " contributed geometry; zones skipped=" + std::to_string(result.zonesSkipped) +
          ", openings skipped=" + std::to_string(result.openingsSkipped) +
          ", site/terrain skipped=" + std::to_string(result.siteSkipped) +
          ", vegetation polys skipped=" + std::to_string(result.vegetationPolygonsSkipped) +
          ", outside building skipped=" + std::to_string(result.outsideSkipped) + " (" +
          std::to_string(result.outsideTriangles) + " tris)" + ", body exc=" + std::to_string(result.bodyExceptions) +
          ", polygon exc=" + std::to_string(result.polygonExceptions));
  // Reached when elements were walked but all were skipped, lay outside, or gave no triangle that
  // the builder wrote.
  if (builder->trianglesWritten == 0) return Nothing(result, "no triangles were produced");

  // The caller gets the filled builder and does the build itself; glb and stats keep their
  // defaults on this path.
  if (!options.buildGlb) {
    result.builder = std::shared_ptr<GlbBuilder>(std::move(builder));
    result.code = 0;
    return;
  }
  std::string error;
  if (!builder->Build(std::string("KOR\\VANE for ARCHICAD ") + PluginVersionText(), result.glb, result.stats,
                      error)) {
    // Fail casts the value back to unsigned, so result.code is kGeneralError, as after an
    // exception; the message tells the two apart.
    return Fail(result, static_cast<GSErrCode>(kGeneralError), error);
  }
  const GlbStats& s = result.stats;
  // Y is printed last: extents of X 12, Y 3 and Z 8 read as 12 x 8 x 3.
  const std::string extents = Platform::OS::FormatCLocale("%f x %f x %f", s.extentX, s.extentZ, s.extentY);
  Logger::Instance().Write(LogLevel::Info, "ModelExport: " + std::to_string(s.triangles) + " triangles exported (" +
                                               std::to_string(s.degenerateDropped) + " degenerate, " +
                                               std::to_string(s.nonFiniteDropped) + " non-finite dropped), bbox " +
                                               extents + " m, glb " + std::to_string(result.glb.size()) +
                                               " bytes, " + std::to_string(s.vertices) + " verts, " +
                                               std::to_string(s.primitives) + " materials, " +
                                               std::to_string(s.images) + " textures (" +
                                               std::to_string(s.imageBytesWritten / 1024) + " KB)");
}

}  // namespace

namespace ModelExport {

ModelExportResult Run(const ModelExportOptions& options) {
  ModelExportResult result;
  try {
    RunSteps(options, result);
  } catch (...) {
    // The guard has already put the sight back by the time this runs, as unwinding destroys it
    // first. Output is cleared so that no half-made file or builder gets out, while the counters,
    // timings and names gathered so far stay.
    result.code = kGeneralError;
    result.nothingToExport = false;
    result.message = "an unexpected error occurred while reading the 3D model";
    result.glb.clear();
    result.builder.reset();
    Logger::Instance().Write(LogLevel::Error, "ModelExport: exception during export");
  }
  return result;
}

}  // namespace ModelExport
}  // namespace Korvane
