#pragma once
// The host half of the export_model command: the walk of the 3D model on the main thread,
// inside the run's bounds and with a cancel button in the host's progress window, then a
// background job that serialises the .glb, uploads it by HTTP PUT and hands the receipt
// back to the main thread. The job never calls the host.

#include "Export/ExportModelBounds.h"
#include "Export/GlbBuilder.h"
#include "Protocol/ReceiptPayload.h"
#include "Shell/BackgroundJobs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace Korvane::CadV2::AcHost::ExportModelHost {

// The walk's outcome, moved into the worker.
struct [[nodiscard]] Walked {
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

// Main thread. Starts Work as a background job; false when it could not be started. The
// completion then runs once on the main thread: with the job's receipt, or with a failed
// one when the job ends without one. A job stopped at shut-down calls it no more.
[[nodiscard]] bool ShipAsync(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion);

// The job's body: build, check, upload, then hand back the call of the completion with
// exactly one receipt and its log text; nothing when stopped before the end.
BackgroundJobs::Result Work(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion,
                            std::stop_token stop = {});

// One PUT of the file as model/gltf-binary within timeoutMs for the whole exchange; the HTTP
// status, or 0 with the reason in error when none was received in time. Redirects are never
// followed and the answer's body is not read.
std::int32_t PutGlb(const std::string& url, const std::vector<std::uint8_t>& bytes, std::int32_t timeoutMs,
                    std::string& error, std::stop_token stop = {});

}  // namespace Korvane::CadV2::AcHost::ExportModelHost
