/*
 * Exports the visible 3D model on the main thread, then uploads it from a background job. The menu
 * call claims one busy flag, and BusyHold passes it from call to delayed export to job, so a
 * second send or file export is refused until the last stage ends. The job makes three exchanges
 * in order, begin, PUT and confirm; the PUT's address and the confirm's id both come from the
 * begin answer. The job touches no page function itself: it posts progress steps to the main
 * thread and returns its closing message as a closure. The file export shares the export stage and
 * ends once the message is shown.
 */
#include "Export/SendModel.h"

#include "Export/BackendAddress.h"
#include "Export/ModelExport.h"
#include "Export/SendModelText.h"
#include "Export/TokenRefresh.h"
#include "Export/Uploader.h"
#include "Shell/BackgroundJobs.h"
#include "Shell/LogFolderCopy.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Redaction.h"
#include "Shell/Settings.h"
#include "Shell/Version.h"

#include "Platform/Host/ShellCalls.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace SendModelText;

constexpr GSErrCode kRefused = static_cast<GSErrCode>(0x81060001u);
// 200 times 1048576, compared with the raw .glb size. A file of exactly this size is still sent,
// because the test is "greater than".
constexpr std::uint64_t kMaxSendBytes = 209715200;  // 200 MB

// Claimed on the main thread but freed on the job's thread once an upload has started, so it has
// to be atomic.
std::atomic<bool> g_busy{false};

// Tests and claims in one atomic step. When the flag is already taken it returns false and leaves
// it alone, and the caller must then not create a BusyHold, whose destructor would free the other
// run's flag.
bool TakeBusy() {
  bool expected = false;
  return g_busy.compare_exchange_strong(expected, true);
}
void ReleaseBusy() { g_busy.store(false); }

// Frees the flag when its scope ends, on every road including a throw, unless the run was
// handed on (to the delayed export or to the upload job).
struct BusyHold {
  // Set from the answer of the call that queues the next stage. While it is false, this scope
  // still owns the flag and frees it.
  bool handedOn = false;
  ~BusyHold() {
    if (!handedOn) ReleaseBusy();
  }
};

std::mutex& PageMutex() {
  static std::mutex mutex;
  return mutex;
}
SendModelPage& Page() {
  static SendModelPage page;
  return page;
}
// Copies the functions under the lock and calls them after it is released, so a page function that
// itself calls SetSendModelPage does not deadlock.
SendModelPage PageCopy() {
  std::lock_guard<std::mutex> lock(PageMutex());
  return Page();
}
// Calling an empty std::function throws, so the member is tested before the call. The other page
// functions are guarded in the same way.
bool PaletteExists(const SendModelPage& page) { return page.exists && page.exists(); }

// Begin and confirm both post to this one address; the "phase" member of the body tells them
// apart.
std::string SendModelUploadUrl() { return BackendBaseUrl() + "/models-uploadFromPlugin"; }

// Everything the job needs, held by value, because the export's locals are gone by the time the
// job runs.
struct SendModelUploadJob {
  std::string url;
  std::string token;
  std::string beginJson;
  std::vector<std::uint8_t> glb;
  std::int32_t triangleCount = 0;
  std::uint64_t byteCount = 0;
};

// The parts of a failed exchange that cross to the main thread. The outcome is an UploadOutcome
// stored as a number, and the phrase in what has no full stop, since ShowSendModelFailure adds the
// ending.
struct SendModelFailure {
  std::int32_t outcome = 0;
  std::int32_t status = 0;
  std::string body;
  std::string what;
};

// With toPalette 1 and an existing palette, the page is told through complete or error and the
// host gets the text too. In every other case the host alone gets it, with isError passed on
// unchanged.
void ShowSendModelMessage(const std::string& text, bool isError, int toPalette, bool authProblem) {
  const SendModelPage page = PageCopy();
  if (toPalette == 1 && PaletteExists(page)) {
    // Without a state function all three values are false, so an error is not treated as already
    // seen on the page.
    const SendModelPage::State state = page.state ? page.state() : SendModelPage::State{};
    if (!isError) {
      if (page.complete) page.complete();
      HostCallReportMessage(text, false);
      return;
    }
    if (page.error) page.error(text);
    // An error is quiet just when the page is visible, ready and signed in, so the user can read
    // it there. A hidden palette, or authProblem set, makes the host call receive true instead.
    const bool quiet = !authProblem && state.visible && state.pageReady && state.hasAuthToken;
    HostCallReportMessage(text, !quiet);
    return;
  }
  HostCallReportMessage(text, isError);
}

void ShowSendModelStep(int percent, const std::string& label) {
  const SendModelPage page = PageCopy();
  if (PaletteExists(page) && page.progress) page.progress(percent, label);
}

// For the job's thread: page functions belong to the main thread, so the step is queued with its
// own copy of the label.
void PostStep(int percent, std::string label) {
  // A progress step is only shown; one that cannot be queued is logged by Post.
  (void)MainThreadDispatcher::Post([percent, label = std::move(label)] { ShowSendModelStep(percent, label); });
}

// Returns true only with a non-empty .glb in result. It shows the message for each failure it
// detects, so callers simply return on false.
bool ExportGlbForSending(ModelExportResult& result, std::string& path, int toPalette) {
  const Settings& settings = Settings::Instance();
  ModelExportOptions options;
  options.includeSiteMesh = settings.includeSiteMesh;
  options.buildingOnly = settings.buildingOnly;
  options.excludeVegetation = settings.excludeVegetation;
  options.buildGlb = true;
  result = ModelExport::Run(options);
  // Tested before the error code, so an empty scene gets advice about layers and not the message
  // about a failed read.
  if (result.nothingToExport) {
    ShowSendModelMessage(
        "KOR\\VANE: nothing to send. There is no visible 3D geometry in this project. Show the layers you want to "
        "place, then try again.",
        true, toPalette, false);
    LogWarn("SendModel: empty model (" + result.message + ")");
    return false;
  }
  if (result.code != 0 || result.glb.empty()) {
    ShowSendModelMessage("KOR\\VANE: could not read the 3D model. " + result.message, true, toPalette, false);
    LogError("SendModel: export failed: " + result.message);
    return false;
  }
  // An empty path means no copy was written. A send carries on regardless, as it uploads the bytes
  // held in memory.
  path = WriteLogFolderCopy("last_model.glb", result.glb);
  if (!path.empty()) {
    LogInfo("SendModel: wrote " + path);
  } else {
    LogWarn("SendModel: could not write the .glb copy to the log folder");
  }
  return true;
}

// Words the failure by outcome. For example, outcome Other with status 503 and "could not start
// the upload" falls to the default case and gives that phrase, a full stop and the general server
// text for 500 and above.
void ShowSendModelFailure(const SendModelFailure& failure) {
  std::string text;
  switch (static_cast<UploadOutcome>(failure.outcome)) {
    case UploadOutcome::Auth:
      text = "KOR\\VANE: you are not signed in. Sign in via the Korvane panel and try again.";
      break;
    case UploadOutcome::Forbidden:
      text = "KOR\\VANE: upload forbidden (403). Please contact support.";
      break;
    case UploadOutcome::Network:
      text = "KOR\\VANE: " + failure.what + " because of a network error. Check your connection and try again.";
      break;
    default: {
      text = "KOR\\VANE: " + failure.what + ".";
      const std::string server = ServerMessageText(failure.status, failure.body);
      if (!server.empty()) text += " " + server;
    }
  }
  ShowSendModelMessage(text, true, 1, static_cast<UploadOutcome>(failure.outcome) == UploadOutcome::Auth);
}

// What a failed step hands back, to be shown on the main thread.
BackgroundJobs::Result FailOnMainThread(const std::string& what, const UploadResult& result) {
  LogError("SendModel: " + what + " (outcome=" + std::to_string(static_cast<std::int32_t>(result.outcome)) +
           ", status=" + std::to_string(result.httpStatus) + ", body=" + BodyForLog(result.body, 400) + ")");
  // The closure runs after the job's locals are gone, so the body and status are copied into it.
  SendModelFailure failure{static_cast<std::int32_t>(result.outcome), result.httpStatus, result.body, what};
  return [failure = std::move(failure)] { ShowSendModelFailure(failure); };
}

// Called on the job's thread after a 401. The inner function runs on the main thread; with no
// palette it does nothing, and the wait then lasts its full 5 s unless the token changes some
// other way.
std::string WaitForFreshToken(std::stop_token stop) {
  return WaitForPulledToken(
      [] {
        const SendModelPage page = PageCopy();
        if (PaletteExists(page) && page.pullAuthToken) page.pullAuthToken();
      },
      "SendModel", std::move(stop));
}

// The steady clock does not jump when the system time is changed, which the throttle's subtraction
// relies on.
std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Begin, PUT and confirm; what it returns is shown on the main thread.
BackgroundJobs::Result RunUpload(SendModelUploadJob& job, std::stop_token stop) {
  PostStep(30, "Uploading");
  // Given to begin and confirm, the two exchanges that carry the sign-in token.
  const Uploader::Refresh refresh = &WaitForFreshToken;
  const auto* beginBytes = reinterpret_cast<const std::uint8_t*>(job.beginJson.data());
  const UploadResult begin =
      Uploader::PostWithRetry(job.url, job.token, "application/json", beginBytes, job.beginJson.size(), refresh, stop);
  // Tested before the outcome: a cancelled request keeps the default Network outcome and would
  // otherwise be reported as a network error. The same holds after the PUT and the confirm.
  if (stop.stop_requested()) return {};
  if (begin.outcome != UploadOutcome::Ok) {
    return FailOnMainThread("could not start the upload", begin);
  }
  const BeginAnswer answer = ReadBeginAnswer(begin.body);
  // The PUT cannot go out without the address, nor the confirm without the id. The key is just
  // logged, so it may be empty.
  if (answer.modelId.empty() || answer.uploadUrl.empty()) {
    LogError("SendModel: begin returned no model_id/upload_url: " + BodyForLog(begin.body));
    // The copy keeps outcome Ok and its 2xx status, so the failure text takes the default case.
    // The new body starts with neither a brace nor an angle bracket, so ServerMessageText passes
    // it through whole.
    UploadResult replaced = begin;
    replaced.body = "The server did not return an upload address.";
    return FailOnMainThread("could not start the upload", replaced);
  }
  LogInfo("SendModel: begin OK, model_id=" + answer.modelId + " key=" + answer.key);

  ProgressThrottle throttle;
  // Counts from now, so the first step after "Uploading" at 30 percent also waits out the 250 ms
  // interval.
  throttle.lastTimeNs = SteadyNowNs();
  // Put blocks until the exchange is over, so the callback may hold the throttle by reference.
  const UploadResult put = Uploader::Put(
      answer.uploadUrl, "model/gltf-binary", job.glb.data(), job.glb.size(),
      [&throttle](std::uint64_t sent, std::uint64_t total) {
        const int percent = UploadProgressPercent(sent, total);
        if (throttle.ShouldPost(percent, SteadyNowNs())) PostStep(percent, "Uploading");
      },
      stop);
  if (stop.stop_requested()) return {};
  if (put.outcome != UploadOutcome::Ok) {
    LogError("SendModel: PUT failed, status=" + std::to_string(put.httpStatus) + " body=" + BodyForLog(put.body));
    return FailOnMainThread("could not upload the model file", put);
  }
  LogInfo("SendModel: PUT OK (" + std::to_string(job.byteCount) + " bytes)");
  PostStep(95, "Checking");

  // The token may have been renewed during begin or a long PUT, so the settings' current one is
  // preferred. The job's own copy serves when the settings hold none.
  std::string token2 = Settings::Instance().AuthToken();
  if (token2.empty()) token2 = job.token;
  const std::string confirmJson = WriteConfirmJson(answer.modelId);
  const UploadResult confirm = Uploader::PostWithRetry(job.url, token2, "application/json",
                                                       reinterpret_cast<const std::uint8_t*>(confirmJson.data()),
                                                       confirmJson.size(), refresh, stop);
  if (stop.stop_requested()) return {};
  if (confirm.outcome != UploadOutcome::Ok) {
    LogError("SendModel: confirm failed, status=" + std::to_string(confirm.httpStatus) +
             " body=" + BodyForLog(confirm.body));
    return FailOnMainThread("the server rejected the uploaded model", confirm);
  }
  LogInfo("SendModel: confirm OK, model_id=" + answer.modelId + " key=" + AnswerStringField(confirm.body, "key"));
  // Copied out of the job, because the closure runs after the work has returned.
  const std::int32_t triangles = job.triangleCount;
  return [triangles] {
    ShowSendModelMessage("KOR\\VANE: model uploaded. " + std::to_string(triangles) +
                             " triangles. You can now place it in the Location widget.",
                         false, 1, false);
  };
}

BackgroundJobs::Result UploadJob(SendModelUploadJob& job, std::stop_token stop) {
  // The job owns the busy flag: it is free when the job ends, on every path.
  const BusyHold hold;
  try {
    return RunUpload(job, std::move(stop));
  } catch (const std::exception& e) {
    // An exception becomes an ordinary failure with status 0, and its text is appended to the
    // user's message like a server answer.
    return FailOnMainThread("could not upload the model file", UploadResult{UploadOutcome::Other, 0, e.what()});
  }
}

// Runs on the main thread and takes over the flag claimed by RunSendModelToKorvane. Each early
// return frees it through hold.
void ExportAndUpload(const std::string& token) {
  BusyHold hold;
  ModelExportResult result;
  std::string path;
  if (!ExportGlbForSending(result, path, 1)) return;
  // Read before the .glb is moved into the job, since the vector's size cannot be relied on
  // afterwards.
  const std::uint64_t size = result.glb.size();
  if (size > kMaxSendBytes) {
    ShowSendModelMessage("KOR\\VANE: this model is too large to send (" + FormatByteSize(size) +
                             ", the limit is 200 MB). Hide some layers and try again.",
                         true, 1, false);
    LogError("SendModel: glb " + std::to_string(size) + " bytes exceeds the 200 MB cap");
    return;
  }
  Begin begin;
  begin.fileName = result.fileName;
  begin.triangleCount = static_cast<std::uint32_t>(result.stats.triangles);
  // The box is sent as X, Z, Y but the offset below as X, Y, Z. A model measuring 20 in X, 10 in Y
  // and 6 in Z gives a bbox of x 20, y 6, z 10, while the offset is the centre in X and Y with the
  // lowest Z.
  begin.bboxM[0] = result.stats.extentX;
  begin.bboxM[1] = result.stats.extentZ;
  begin.bboxM[2] = result.stats.extentY;
  begin.originalOffsetM[0] = result.stats.centreX;
  begin.originalOffsetM[1] = result.stats.centreY;
  begin.originalOffsetM[2] = result.stats.minZ;
  begin.projectName = result.projectName;
  begin.viewName = result.viewName;
  begin.pluginVersion = PluginVersionText();
  begin.appVersion = result.appVersion;
  std::string beginJson = WriteBeginJson(begin);
  LogInfo("SendModel: begin " + beginJson);

  std::string url = SendModelUploadUrl();
  LogInfo("SendModel: uploading " + std::to_string(size) + " bytes via " + url);
  // The braces fill SendModelUploadJob in member order, so a new member must be added at the same
  // position here. The .glb is moved, which avoids a second copy of up to 200 MB.
  BackgroundJobs::Work work = [job = SendModelUploadJob{std::move(url), token, std::move(beginJson),
                                                        std::move(result.glb), result.stats.triangles, size}](
                                  std::stop_token stop) mutable { return UploadJob(job, std::move(stop)); };
  // A job that ends without a result has released the flag; the user still hears of it.
  const BackgroundJobs::Result lost = [] {
    ShowSendModelMessage("KOR\\VANE: could not upload the model file.", true, 1, false);
  };
  std::string reason;
  // On false the job does not own the flag, so hold frees it when this function returns.
  hold.handedOn = BackgroundJobs::Instance().Start("model send", std::move(work), reason, lost);
  if (!hold.handedOn) {
    ShowSendModelMessage("KOR\\VANE: could not start the upload. Try again in a moment.", true, 1, false);
  }
}

}  // namespace

// Replaces the whole set at once. A call already working on its PageCopy finishes with the old
// functions.
void SetSendModelPage(SendModelPage page) {
  std::lock_guard<std::mutex> lock(PageMutex());
  Page() = std::move(page);
}

void SetSendModelBackendForTests(std::string baseUrl) { SetBackendBaseUrlForTests(std::move(baseUrl)); }

bool SendModelBusy() { return g_busy.load(); }

GSErrCode RunSendModelToKorvane() {
  if (!TakeBusy()) {
    HostCallReportMessage("KOR\\VANE: a model is already being sent.", true);
    return kRefused;
  }
  // Created only after the claim succeeded, so a refused call cannot free the flag of the running
  // send.
  BusyHold hold;
  const std::string token = Settings::Instance().AuthToken();
  if (token.empty()) {
    LogWarn("SendModel: no auth token; aborting");
    ShowSendModelMessage("KOR\\VANE: please sign in via the Korvane panel before sending a model.", true, 1, true);
    return kRefused;
  }
  ShowSendModelStep(5, "Exporting");
  try {
    // The export occupies the main thread, so the delay lets this call return to the host first
    // and gives the page a chance to draw the step.
    hold.handedOn = MainThreadDispatcher::PostDelayed(250, [token] {
      // Nothing may escape into the host; ExportAndUpload frees the flag on its way out.
      try {
        ExportAndUpload(token);
      } catch (const std::exception& e) {
        // Building the text or showing it can throw as well, so the handler has a guard of its
        // own.
        try {
          LogError(std::string("SendModel: export failed (") + e.what() + ")");
          ShowSendModelMessage("KOR\\VANE: could not read the 3D model. " + std::string(e.what()), true, 1, false);
        } catch (...) {
        }
      }
    });
  } catch (const std::exception& e) {
    // The assignment did not happen, so handedOn is still false and the message below is shown.
    LogError(std::string("SendModel: export not scheduled (") + e.what() + ")");
  }
  if (!hold.handedOn) {
    ShowSendModelMessage("KOR\\VANE: could not start the model export. Try again in a moment.", true, 1, false);
  }
  return HostErr::NoError;
}

// Exports within the call itself, with no delay, sign-in or size limit, and reports to the host
// alone because toPalette is 0.
GSErrCode ExportModelToFile() {
  if (!TakeBusy()) {
    HostCallReportMessage("KOR\\VANE: a model is already being prepared.", true);
    return kRefused;
  }
  const BusyHold hold;
  ModelExportResult result;
  std::string path;
  if (ExportGlbForSending(result, path, 0)) {
    std::string text = "KOR\\VANE: model exported. " + std::to_string(static_cast<std::uint32_t>(result.stats.triangles)) +
                       " triangles, " + FormatByteSize(result.glb.size()) + ".";
    if (!path.empty()) text += "\nSaved to " + path;
    ShowSendModelMessage(text, false, 0, false);
  }
  return HostErr::NoError;
}

}  // namespace Korvane
