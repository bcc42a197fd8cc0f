/*
 * Turns the host's 3D model into an uploaded .glb and one receipt, in three stages that pass their
 * data by value or move. Walk fills a GlbBuilder while its two callbacks check the bounds and
 * drive the progress window through one shared ExportProgressState. ShipAsync then moves the
 * outcome into a background job, together with a fallback receipt for a job that yields none. Work
 * serialises, checks, hashes and uploads through PutGlb, and returns a closure instead of calling
 * the completion itself. The same Bounds applies from the walk to the upload, so time spent in one
 * stage is lost to the next.
 */
#include "Export/ExportModelHost.h"

#include "Export/ExportModelResult.h"
#include "Export/ModelExport.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Sha256.h"
#include "Foundation/Utf16.h"
#include "Platform/GS/UniString.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Http/HttpExchange.h"
#include "Shell/Version.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace Korvane::CadV2::AcHost::ExportModelHost {

namespace {

// Needs only to be non-zero: Walk reads any non-zero result code as status 3.
constexpr std::uint32_t kExportThrew = 0x81060001u;
// The body goes out in pieces of this many bytes so that the deadline can be tested between them;
// a body of 10485760 bytes takes 40 pieces.
constexpr std::size_t kWriteSlice = 262144;

// True while an export_model walk holds the host's progress window. Main thread only.
bool g_progressWindowHeld = false;

// Lives for one Walk and is shared by reference between its stop and progress callbacks.
// windowShown stays true after the window is closed, because Walk reports it afterwards.
struct ExportProgressState {
  bool windowOpen = false;
  bool openTried = false;
  bool windowShown = false;
  std::int32_t currentValue = 0;
};

// The bar moves here and not in ShowProgress, so the window shows a new value only when a stop
// check polls for cancel.
bool PollCancel(ExportProgressState& state) {
  if (state.windowOpen) HostCallSetProgressValue(state.currentValue);
  // Asked even without a window: the host may still know of a cancel request.
  // The host's own message pump has no stand-in here, so there is nothing to peek at.
  return HostCallCheckProgressCancel() == HostProjectErr::Cancel;
}

// Counts the triangles still pending as well as the bytes already estimated, so a model is
// measured before its geometry is written. The cancel poll is passed as a callable, leaving the
// call to Bounds. Only 1, 2 and 3 are cast to a stop; any other answer lets the walk go on.
ModelExportStop CheckStop(ExportModel::Bounds& bounds, ExportProgressState& state, std::uint64_t estimatedBytes,
                          std::uint64_t pendingTriangles) {
  const std::uint64_t estimate = ExportModel::EstimateBytes(estimatedBytes, pendingTriangles);
  const int stop = bounds.CheckWithCancel(MonotonicMs(), estimate, [&state] { return PollCancel(state); });
  if (stop == 1 || stop == 2 || stop == 3) return static_cast<ModelExportStop>(stop);
  return ModelExportStop::Go;
}

// The first call tries to open the window; later calls only store the value for PollCancel. The
// try is marked before the held check, so a walk that finds the window taken runs without one to
// its end.
void ShowProgress(ExportProgressState& state, std::int32_t done, std::int32_t total) {
  state.currentValue = done;
  if (state.windowOpen || state.openTried) return;
  state.openTried = true;  // a failed open is not retried during this walk
  if (g_progressWindowHeld) return;
  if (HostCallOpenProgressWindow(GS::UniString::FromUtf8("Sending the model to the map"), 1, 1) != 0) return;
  state.windowOpen = true;
  state.windowShown = true;
  g_progressWindowHeld = true;
  // The phase length is fixed by the first call's total; a total of 0 or less becomes 1, so the
  // host never gets an empty range.
  HostCallSetProgressPhase(GS::UniString::FromUtf8("Reading the 3D model"), total > 0 ? total : 1, true);
}

// Does nothing unless this walk opened the window, so it can't clear the flag of another holder.
// An exception from the host is swallowed and both flags are still reset; otherwise no later walk
// could open a window.
void CloseProgressWindow(ExportProgressState& state) {
  if (!state.windowOpen) return;
  try {
    HostCallCloseProgressWindow();
  } catch (...) {
  }
  state.windowOpen = false;
  g_progressWindowHeld = false;
}

std::int64_t ElapsedSince(double startMs) { return static_cast<std::int64_t>(MonotonicMs() - startMs); }
std::int64_t ElapsedMs(const ShipJob& job) { return ElapsedSince(job.startMs); }

// Returns 0 only once the deadline has passed: 0.4 ms left would truncate to 0 and is raised to 1.
// The upper limit is tested before the cast, as a double beyond the int32 range has no defined
// conversion.
std::int32_t MsUntil(double deadlineMs) {
  const double left = deadlineMs - MonotonicMs();
  if (left <= 0.0) return 0;
  if (left >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(left));
}

// Divides by 1048576, so 1572864 bytes give "1.5" and 2097152 give "2".
std::string FormatMegabytes(std::uint64_t bytes) { return FormatOneDecimal(static_cast<double>(bytes) / 1048576.0); }

std::string Ms(double ms) { return std::to_string(static_cast<std::int64_t>(ms)); }

// Folds only A to Z, independent of the locale. Both texts must end together, so a mere prefix
// such as "local" doesn't equal "localhost".
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The authority of an address: after "//" up to the first '/', '?' or '#'.
std::string Authority(const std::string& url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string::npos) return {};
  const std::size_t start = slashes + 2;
  const std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An empty std::function would throw when called, so it is skipped.
void DeliverResult(const Completion& completion, const ReceiptPayload& receipt, const std::string& log) {
  if (completion) completion(receipt, log);
}

}  // namespace

Walked Walk(ExportModel::Bounds& bounds) {
  ExportProgressState state;
  ModelExportOptions options;
  options.includeSiteMesh = false;
  options.buildingOnly = true;
  options.excludeVegetation = true;
  options.buildGlb = false;
  // Both callbacks hold references to locals of this call and to the caller's bounds, so they must
  // not be kept beyond Run.
  options.stop = [&bounds, &state](std::uint64_t estimated, std::uint64_t pending) {
    return CheckStop(bounds, state, estimated, pending);
  };
  options.progress = [&state](std::int32_t done, std::int32_t total) { ShowProgress(state, done, total); };

  ModelExportResult result;
  try {
    // An exception is turned into an ordinary error result, so the window below is closed on both
    // paths.
    result = ModelExport::Run(options);
  } catch (...) {
    result = ModelExportResult();
    result.code = kExportThrew;
    result.message = "the export threw";
  }
  CloseProgressWindow(state);

  Walked walked;
  walked.progressWindowShown = state.windowShown;
  walked.projectName = result.projectName;
  walked.viewName = result.viewName;
  walked.appVersion = result.appVersion;
  walked.fileName = result.fileName;
  walked.modelMs = static_cast<std::int64_t>(result.modelMs);
  walked.walkMs = static_cast<std::int64_t>(result.walkMs);
  walked.listedElements = static_cast<std::int32_t>(result.listedElements);
  walked.modelElements = result.modelElements;
  // The order of the tests decides the status: a stop wins over an error code, and both win over a
  // builder that already holds triangles. A stopped or failed walk therefore hands on no builder.
  if (result.stopReason != 0) {
    walked.status = 2;
    // Reasons above 3 have no meaning in Walked and become 0, while the status still says stopped.
    walked.stopReason = result.stopReason <= 3 ? static_cast<std::int32_t>(result.stopReason) : 0;
  } else if (result.code != 0) {
    walked.status = 3;
    walked.error = !result.message.empty()
                       ? result.message
                       : "ARCHICAD error " + std::to_string(static_cast<std::int32_t>(result.code));
  } else if (!result.nothingToExport && result.builder && result.builder->trianglesWritten > 0) {
    walked.status = 0;
    walked.builder = std::move(result.builder);
  } else {
    walked.status = 1;
  }
  return walked;
}

// Takes everything by value because the job outlives this call. False also covers an exception
// while the closures are made, for instance when memory runs out.
bool ShipAsync(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion) {
  try {
    // Copied out first, since job is moved into the work closure below while the fallback and the
    // job's title still need these values.
    const std::string commandId = job.commandId;
    const double startMs = job.startMs;
    // Prepared now, so that a job that ends without a receipt still frees the command.
    BackgroundJobs::Result lost = [completion, commandId, startMs] {
      if (!completion) return;
      completion(MakeExportModelFailure(commandId, Reason::kInternal,
                                        "The model could not be sent (the upload ended without an answer).",
                                        ElapsedSince(startMs), false),
                 "the worker ended without a receipt");
    };
    BackgroundJobs::Work work = [walked = std::move(walked), job = std::move(job), bounds,
                                 completion = std::move(completion)](std::stop_token stop) mutable {
      return Work(std::move(walked), std::move(job), bounds, std::move(completion), std::move(stop));
    };
    std::string reason;
    return BackgroundJobs::Instance().Start("export_model " + commandId, std::move(work), reason, std::move(lost));
  } catch (...) {
    return false;
  }
}

// Each path ends in one receipt or, after a stop request, in an empty result that calls nothing.
// Exceptions become failed receipts here, so the user gets a specific text and not the fallback
// from ShipAsync.
BackgroundJobs::Result Work(Walked walked, ShipJob job, ExportModel::Bounds bounds, Completion completion,
                            std::stop_token stop) {
  ReceiptPayload receipt;
  std::string log;
  const auto fail = [&](const char* reason, const std::string& message) {
    receipt = MakeExportModelFailure(job.commandId, reason, message, ElapsedMs(job), false);
  };
  try {
    const double t0 = MonotonicMs();
    const std::string generator = std::string("KOR\\VANE for ARCHICAD ") + PluginVersionText();
    std::vector<std::uint8_t> bytes;
    GlbStats stats;
    std::string buildError;
    bool built = false;
    if (walked.builder) built = walked.builder->Build(generator, bytes, stats, buildError);
    // Lets go of the walk's geometry, so the worker doesn't hold it beside the finished bytes
    // during a long upload.
    walked.builder.reset();  // released before the upload, whatever the outcome
    log = "build " + Ms(MonotonicMs() - t0) + " ms";
    if (stop.stop_requested()) return {};
    if (!built) {
      fail(Reason::kInternal, "The model could not be built (" + buildError + ").");
    } else if (bounds.OverMaxBytes(bytes.size())) {
      log += ", glb " + std::to_string(bytes.size()) + " bytes over maxBytes";
      fail(Reason::kInvalidRequest, ModelTooLargeText(bounds.maxBytes));
    } else if (bounds.PastDeadline(MonotonicMs())) {
      log += ", past the deadline after the build";
      fail(Reason::kTimeBudget, ExportTookTooLongText(bounds.timeBudgetMs));
    } else {
      ExportModelSummary summary;
      summary.modelId = job.modelId;
      summary.bytes = bytes.size();
      summary.sha256 = Sha256Hex(bytes.data(), bytes.size());
      summary.triangleCount = static_cast<std::uint32_t>(stats.triangles);
      // The size is given as width, height, depth, so the host's vertical Z extent goes second:
      // extents of X 10, Y 20 and Z 3 become 10, 3, 20. The offset below keeps the host's own X,
      // Y, Z order.
      summary.bboxM[0] = stats.extentX;
      summary.bboxM[1] = stats.extentZ;
      summary.bboxM[2] = stats.extentY;
      summary.originalOffsetM[0] = stats.centreX;
      summary.originalOffsetM[1] = stats.centreY;
      // The lowest Z and not the centre, unlike X and Y: the offset's reference point lies at the
      // bottom of the model.
      summary.originalOffsetM[2] = stats.minZ;
      summary.fileName = walked.fileName;
      summary.projectName = walked.projectName;
      summary.viewName = walked.viewName;
      summary.appVersion = walked.appVersion;
      summary.pluginVersion = job.pluginVersion;
      // Asked for after the hash, so the time for building and hashing has already been taken off.
      const std::int32_t timeout = bounds.UploadTimeoutMs(MonotonicMs());
      std::string putError;
      const double putStart = MonotonicMs();
      const std::int32_t status = PutGlb(job.uploadUrl, bytes, timeout, putError, stop);
      // A stop during the upload discards even a good answer; no receipt is made from it.
      if (stop.stop_requested()) return {};
      log += ", put " + Ms(MonotonicMs() - putStart) + " ms (deadline " + std::to_string(timeout) + " ms) HTTP " +
             std::to_string(status);
      if (!putError.empty()) log += " (" + putError + ")";
      log += ", glb " + std::to_string(bytes.size()) + " bytes, " + std::to_string(summary.triangleCount) +
             " triangles";
      // Any 2xx counts as success. A redirect such as 302 is a failure, and so is 0, which PutGlb
      // returns when it got no status; its reason goes to the log only.
      if (status < 200 || status > 299) {
        fail(Reason::kInternal, UploadFailedText(status));
      } else {
        receipt = MakeExportModelSuccess(job.commandId, ElapsedMs(job), summary,
                                         "The model was sent (" + std::to_string(summary.triangleCount) +
                                             " triangles, " + FormatMegabytes(bytes.size()) + " MB).");
      }
    }
  } catch (const std::bad_alloc&) {
    walked.builder.reset();
    log += "; out of memory";
    fail(Reason::kInvalidRequest, ModelTooLargeText(bounds.maxBytes));
  } catch (...) {
    walked.builder.reset();
    log += "; the worker threw";
    fail(Reason::kInternal, "The model could not be sent (the host failed while building it).");
  }
  // The closure owns all it needs, since this function's locals are gone by the time it runs.
  return [completion = std::move(completion), receipt = std::move(receipt), log = std::move(log)] {
    DeliverResult(completion, receipt, log);
  };
}

// Refuses an unsuitable URL before anything is sent, each time with 0 and a reason. The clock
// starts on entry, so these checks count against timeoutMs too.
std::int32_t PutGlb(const std::string& url, const std::vector<std::uint8_t>& bytes, std::int32_t timeoutMs,
                    std::string& error, std::stop_token stop) {
  error.clear();
  const double start = MonotonicMs();
  for (const char c : url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
    // comparison.
    if (static_cast<unsigned char>(c) >= 0x80) {
      error = "the URL is not ASCII";
      return 0;
    }
  }
  Platform::Http::UrlParts target;
  if (!Platform::Http::SplitUrl(url, target)) {
    error = "the platform refused the URL";
    return 0;
  }
  if (target.host.empty()) {
    error = "no host";
    return 0;
  }
  // Searches the authority alone, so an '@' in the path or query is allowed.
  if (Authority(url).find('@') != std::string::npos) {
    error = "user info";
    return 0;
  }
  // Repeats the decisive rules of the address check on the platform's own parse.
  if (!target.https && !EqualsIgnoringAsciiCase(target.host, "127.0.0.1") &&
      !EqualsIgnoringAsciiCase(target.host, "localhost")) {
    error = "the platform parse names another host";
    return 0;
  }

  // A timeout of 0 or less is treated as 1 ms.
  const double deadline = start + std::max<std::int32_t>(timeoutMs, 1);
  const std::int32_t left = MsUntil(deadline);
  if (left == 0) {
    error = "the upload ran past its deadline";
    return 0;
  }
  Platform::Http::Request request;
  request.method = "PUT";
  request.target = target;
  request.headers.push_back("Content-Type: model/gltf-binary");
  request.userAgent = UserAgentText();
  // Only a pointer to the caller's bytes, so the vector must stay unchanged until Send returns.
  request.body = bytes.data();
  request.bodyLength = bytes.size();
  // Each timeout gets the whole remaining time, not a share of it. A slow body is held to the
  // common deadline by beforeSlice, which tests the clock again for each slice.
  request.timeouts = Platform::Http::Timeouts{left, left, left, left, left};
  request.stop = std::move(stop);
  request.readAnswerBody = false;
  // Plain http goes only to this machine, which no proxy can reach on its behalf.
  request.noProxy = !target.https;
  request.sliceBytes = kWriteSlice;
  request.beforeSlice = [deadline](std::uint64_t, std::uint64_t) { return MsUntil(deadline) > 0; };
  const Platform::Http::Response response = Platform::Http::Send(request);
  if (response.received && response.status > 0) return response.status;
  switch (response.failure) {
    case Platform::Http::Failure::Stopped:
    case Platform::Http::Failure::TimedOut:
      error = "the upload ran past its deadline";
      break;
    case Platform::Http::Failure::Cancelled:
      error = "the upload was stopped";
      break;
    case Platform::Http::Failure::Refused:
      error = "the request was refused (" + response.detail + ")";
      break;
    default:
      error = response.detail.empty() ? std::string("no status") : "the transfer failed (" + response.detail + ")";
      break;
  }
  return 0;
}

}  // namespace Korvane::CadV2::AcHost::ExportModelHost
