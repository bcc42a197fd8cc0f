#pragma once
// The host half of the export_model command: the walk of the 3D model on the main thread,
// inside the run's bounds and with a cancel button in the host's progress window, then a
// detached worker that serialises the .glb, uploads it by HTTP PUT and posts the receipt
// back to the main thread. The worker never calls the host.

#include "Export/ExportModelBounds.h"
#include "Export/GlbBuilder.h"
#include "Protocol/ReceiptPayload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::CadV2::AcHost::ExportModelHost {

// The walk's outcome, moved into the worker.
struct Walked {
  std::int32_t status = 1;      // 0 built, 1 nothing built, 2 stopped, 3 host or walk error
  std::int32_t stopReason = 0;  // with status 2: 1 past the deadline, 2 over maxBytes, 3 cancelled
  std::string error;            // with status 3
  std::shared_ptr<GlbBuilder> builder;  // with status 0
  std::string projectName, viewName, appVersion, fileName;
  std::int64_t modelMs = 0, walkMs = 0;
  std::int32_t listedElements = 0, modelElements = 0;
  bool progressWindowShown = false;
};

// The upload half of the job.
struct ShipJob {
  std::string commandId;
  std::string modelId;
  std::string uploadUrl;
  std::string pluginVersion;
  double startMs = 0.0;  // when the command began; the same start as its Bounds
};

using Completion = std::function<void(ReceiptPayload, std::string)>;

// Main thread only.
Walked Walk(ExportModel::Bounds& bounds);

// Starts one detached worker running Work; false when it could not be started.
bool ShipAsync(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion);

// The worker's body: build, check, upload, then post exactly one receipt with its log text.
void Work(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion);

// One PUT of the file as model/gltf-binary within timeoutMs; the HTTP status, or 0 with the
// reason in error when none was received. Redirects are never followed.
std::int32_t PutGlb(const std::string& url, const std::vector<std::uint8_t>& bytes, std::int32_t timeoutMs,
                    std::string& error);

}  // namespace Korvane::CadV2::AcHost::ExportModelHost
