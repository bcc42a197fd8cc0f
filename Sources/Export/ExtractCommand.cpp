#include "Export/ExtractCommand.h"

#include "Capture/JpegProbe.h"
#include "Capture/PictureFiles.h"
#include "Capture/RatioMask.h"
#include "Capture/SafeFrame.h"
#include "Capture/TempPicture.h"
#include "Capture/ViewExtractor.h"
#include "Export/BackendAddress.h"
#include "Export/ExtractionUpload.h"
#include "Export/TokenRefresh.h"
#include "Export/Uploader.h"
#include "Shell/LogFolderCopy.h"
#include "Shell/Logger.h"
#include "Shell/MainThreadDispatcher.h"
#include "Shell/Settings.h"
#include "Shell/Version.h"

#include "Platform/Host/ShellCalls.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <stop_token>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

constexpr GSErrCode kRefused = HostErr::GeneralError;
constexpr std::int32_t kStartDelayMs = 250;
constexpr double kBlankMaskShare = 0.004;  // a mask with less drawn than this is not sent

const char* const kCouldNotCapture = "KOR\\VANE: could not capture the 3D view.";

std::atomic<bool> g_busy{false};

// Gives the busy flag back when it goes out of scope, unless the flag was handed on first
// (to the deferred start, then to the upload's completion).
class BusyFlagHold {
 public:
  BusyFlagHold() = default;
  BusyFlagHold(const BusyFlagHold&) = delete;
  BusyFlagHold& operator=(const BusyFlagHold&) = delete;
  ~BusyFlagHold() {
    if (held_) g_busy.store(false);
  }
  void HandOn() { held_ = false; }

 private:
  bool held_ = true;
};

PageActions& Page() {
  static PageActions page;
  return page;
}
bool PaletteExists() { return Page().exists && Page().exists(); }

void ReportExtractProgress(int percent, const std::string& label) {
  if (PaletteExists() && Page().progress) Page().progress(percent, label);
}

// The page shows the failure when there is one; the host's report stays quiet only when the
// page is visible, ready and signed in, and the failure need not be noticed anyway.
void ReportExtractFailure(const std::string& text, bool mustShow) {
  bool quiet = false;
  if (PaletteExists()) {
    const PageActions::State state = Page().state ? Page().state() : PageActions::State{};
    if (Page().error) Page().error(text);
    quiet = !mustShow && state.visible && state.pageReady && state.hasAuthToken;
  }
  HostCallReportMessage(text, !quiet);
}

std::string ExtractionUploadUrl() { return BackendBaseUrl() + "/extractions-upload"; }

std::string Size(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void ShowUploadOutcome(UploadOutcome outcome, std::int32_t httpStatus) {
  const std::string text = UploadOutcomeText(outcome, httpStatus);
  switch (outcome) {
    case UploadOutcome::Ok:
      if (PaletteExists() && Page().complete) Page().complete();
      HostCallReportMessage(text, false);
      return;
    case UploadOutcome::Auth:
      ReportExtractFailure(text, true);
      return;
    default:
      ReportExtractFailure(text, false);
      return;
  }
}

// The upload's completion, on the main thread once the upload job has ended (or at once
// when the upload could not start): the flag first, so a new extraction may start while
// the message is on its way.
void HandleUploadOutcome(UploadResult result) {
  g_busy.store(false);
  LogInfo(std::string("ExtractCommand: upload outcome=") + UploadOutcomeName(result.outcome) +
          " status=" + std::to_string(result.httpStatus));
  ShowUploadOutcome(result.outcome, result.httpStatus);
}

// On the upload job's thread, after a 401.
std::string RefreshTokenAfter401(std::stop_token stop) {
  return WaitForPulledToken(
      [] {
        if (PaletteExists() && Page().pullAuthToken) Page().pullAuthToken();
      },
      "ExtractCommand", std::move(stop));
}

// The one place the upload is handed over: it runs as a job of the add-on's job owner,
// which FreeData stops; the completion runs exactly once, unless the job was stopped.
void StartExtractionUpload(const std::string& url, const std::string& token, ExtractionUpload upload) {
  Uploader::UploadExtraction(url, token, std::move(upload), &HandleUploadOutcome, &RefreshTokenAfter401);
}

// How the picture relates to the render aspect's safe frame.
enum class Framing {
  Window,      // no safe frame was due, or it could not be worked out
  Matched,     // the saved JPEG already has the render aspect
  Cropped,     // cropped to the safe frame
  CropFailed,  // due, but the crop failed: the picture goes up uncropped
};

struct FramedPicture {
  Framing framing = Framing::Window;
  SafeFrame rect;  // the crop when Cropped
};

// The crop to the safe frame, worked out again on the JPEG's own size (the host may save
// it larger than the window, with display scaling).
FramedPicture CropToSafeFrame(const ExtractedView& view, std::int32_t jw, std::int32_t jh,
                              std::vector<std::uint8_t>& picture) {
  FramedPicture framed;
  if (!view.safeFramePending) return framed;
  if (jw < 1 || view.renderAspectWidth < 1 || view.renderAspectHeight < 1) {
    LogWarn("ExtractCommand: cannot recompute the safe-frame rect (JPEG size unparseable or render aspect missing); "
            "skipping the crop - uploading uncropped, mask stays uncropped");
    return framed;
  }
  if (jw != view.canvasWidth || jh != view.canvasHeight) {
    LogWarn("ExtractCommand: capture canvas " + Size(view.canvasWidth, view.canvasHeight) + " but saved JPEG is " +
            Size(jw, jh) + " (window-units vs raster mismatch - display scaling?); safe-frame crop recomputed on the "
            "JPEG size");
  }
  const SafeFrame rect = SafeFrameRect(jw, jh, view.renderAspectWidth, view.renderAspectHeight);
  if (!rect.changed) {
    LogInfo("ExtractCommand: safe-frame: saved JPEG already matches the render aspect; no beauty crop needed");
    framed.framing = Framing::Matched;
    return framed;
  }
  std::vector<std::uint8_t> cropped;
  if (!CropJpegToRect(picture, rect.x, rect.y, rect.width, rect.height, cropped) || cropped.empty()) {
    LogWarn("ExtractCommand: safe-frame crop failed; uploading the uncropped capture (mask stays uncropped for "
            "alignment)");
    framed.framing = Framing::CropFailed;
    return framed;
  }
  picture = std::move(cropped);
  framed.framing = Framing::Cropped;
  framed.rect = rect;
  LogInfo("ExtractCommand: safe-frame crop applied: " + Size(jw, jh) + " -> " + Size(rect.width, rect.height) +
          " at (" + std::to_string(rect.x) + "," + std::to_string(rect.y) + ")");
  return framed;
}

void LogUploadedSize(const ExtractedView& view, const FramedPicture& framed, std::int32_t jw, std::int32_t jh,
                     const std::vector<std::uint8_t>& picture) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!ProbeJpegSize(picture, width, height)) {
    LogWarn("ExtractCommand: could not parse uploaded JPEG dimensions");
    return;
  }
  std::string expected = Size(view.canvasWidth, view.canvasHeight);
  if (framed.framing == Framing::Cropped) expected = Size(framed.rect.width, framed.rect.height);
  if (framed.framing == Framing::Matched || framed.framing == Framing::CropFailed) expected = Size(jw, jh);
  const bool aligned = framed.framing == Framing::Matched || framed.framing == Framing::Cropped;
  LogInfo("ExtractCommand: Korvane DIAG: expected=" + expected + (aligned ? " (safe-frame crop)" : " (3D window)") +
          ", uploaded JPEG=" + Size(width, height));
}

// The selection mask's PNG, cropped like the picture; empty when there is none to send.
// Nothing of the mask step stops the upload.
std::vector<std::uint8_t> BuildMask(const ExtractOptions& options, const ExtractedView& view,
                                    const FramedPicture& framed, std::int32_t jw, std::int32_t jh) {
  try {
    ReportExtractProgress(25, "Building selection mask");
    MaskRequest request;
    request.splitInstances = options.maskSplitInstances;
    if (framed.framing == Framing::Cropped) request.crop = framed.rect;
    const bool jpegSized = jw > 0 && jh > 0;
    const MaskResult result = RatioMask::Build(request, jpegSized ? jw : view.canvasWidth,
                                               jpegSized ? jh : view.canvasHeight);
    TempPictureFile file(result.picturePath);
    if (result.error == 0 && !file.Path().IsEmpty() && result.foregroundShare >= 0.0 &&
        result.foregroundShare < kBlankMaskShare) {
      LogWarn("ExtractCommand: mask effectively blank (" +
              std::to_string(static_cast<int>(result.foregroundShare * 100.0 + 0.5)) + "%); uploading beauty only");
      file.Remove();
    }
    if (result.error == 0 && !file.Path().IsEmpty()) return ReadFileBytes(file.Path().ToUtf8());
    LogWarn("ExtractCommand: mask render skipped/failed (ratio mask); uploading beauty only");
  } catch (...) {
    LogError("ExtractCommand: mask render threw; uploading beauty only");
  }
  return {};
}

GSErrCode CaptureAndUpload(const ExtractOptions& options, const std::string& token) {
  BusyFlagHold busy;
  const ExtractedView view = ViewExtractor::Extract(options);
  if (view.error != 0) {
    ReportExtractFailure(view.error == kNot3DWindow ? "KOR\\VANE: please open a 3D view before extracting."
                                                    : kCouldNotCapture,
                         false);
    LogError("ExtractCommand: capture failed, err=" + std::to_string(view.error));
    return view.error;
  }
  TempPictureFile pictureFile(view.picturePath);
  std::vector<std::uint8_t> picture = ReadFileBytes(pictureFile.Path().ToUtf8());
  pictureFile.Remove();
  if (picture.empty()) {
    ReportExtractFailure("KOR\\VANE: failed to read the captured image.", false);
    LogError("ExtractCommand: could not read beauty bytes");
    return kRefused;
  }

  std::int32_t jw = 0;
  std::int32_t jh = 0;
  if (!ProbeJpegSize(picture, jw, jh) || jw <= 0 || jh <= 0) jw = jh = 0;
  const FramedPicture framed = CropToSafeFrame(view, jw, jh, picture);
  LogUploadedSize(view, framed, jw, jh, picture);
  if (options.debugDump) WriteLogFolderCopy("last_extract.jpg", picture);

  std::vector<std::uint8_t> mask;
  if (options.includeMask) mask = BuildMask(options, view, framed, jw, jh);
  const bool hasMask = !mask.empty();
  if (options.debugDump && hasMask) WriteLogFolderCopy("last_mask.png", mask);

  if (const GSErrCode err = HostCallRedraw(); err != 0) {
    LogWarn("ExtractCommand: post-capture View_Redraw failed, err=" + std::to_string(err));
  } else {
    LogInfo("ExtractCommand: post-capture View_Redraw OK (overlay refresh)");
  }

  ExtractionUpload upload;
  upload.imageBytes = std::move(picture);
  upload.hasMask = hasMask;
  upload.maskBytes = std::move(mask);
  upload.displayStyle = options.displayStyle.empty() ? "CurrentView" : options.displayStyle;
  upload.useCurrentViewSettings = options.useCurrentViewSettings;
  upload.pluginVersion = PluginVersionText();
  const std::string url = ExtractionUploadUrl();
  LogInfo(std::string("ExtractCommand: starting upload (hasMask=") + (hasMask ? "true" : "false") + ")");
  ReportExtractProgress(options.includeMask ? 60 : 35, "Uploading");
  StartExtractionUpload(url, token, std::move(upload));
  busy.HandOn();  // the completion gives the flag back
  return 0;
}

// The deferred start, on the main thread. An exception ends the extraction here, with the
// flag given back by the capture and the user told.
void StartCapture(const ExtractOptions& options, const std::string& token) {
  try {
    CaptureAndUpload(options, token);
  } catch (const std::exception& e) {
    LogError(std::string("ExtractCommand: capture failed (") + e.what() + ")");
    ReportExtractFailure(kCouldNotCapture, false);
  } catch (...) {
    LogError("ExtractCommand: capture failed");
    ReportExtractFailure(kCouldNotCapture, false);
  }
}

}  // namespace

const char* UploadOutcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Ok: return "Ok";
    case UploadOutcome::Auth: return "Auth";
    case UploadOutcome::Forbidden: return "Forbidden";
    case UploadOutcome::AspectRatio: return "AspectRatio";
    case UploadOutcome::Network: return "Network";
    default: return "Other";
  }
}

std::string UploadOutcomeText(UploadOutcome outcome, std::int32_t httpStatus) {
  switch (outcome) {
    case UploadOutcome::Ok: return "KOR\\VANE: upload complete. The new scene will appear in the panel.";
    case UploadOutcome::Auth:
      return "KOR\\VANE: upload rejected - you are not signed in. Sign in via the Korvane panel and try again.";
    case UploadOutcome::Forbidden: return "KOR\\VANE: upload forbidden (403). Please contact support.";
    case UploadOutcome::AspectRatio:
      return "KOR\\VANE: the captured image aspect ratio is out of range. Try a different 3D view.";
    case UploadOutcome::Network:
      return "KOR\\VANE: network error during upload. Check your connection and try again.";
    default: {
      char text[96];
      std::snprintf(text, sizeof text, "KOR\\VANE: upload failed (HTTP %ld).", static_cast<long>(httpStatus));
      return text;
    }
  }
}

void SetExtractPage(PageActions page) { Page() = std::move(page); }

bool ExtractionBusy() { return g_busy.load(); }

GSErrCode RunExtractAndUpload(const ExtractOptions& options) {
  bool expected = false;
  if (!g_busy.compare_exchange_strong(expected, true)) {
    HostCallReportMessage("KOR\\VANE: an extraction is already in progress.", true);
    return kRefused;
  }
  BusyFlagHold busy;
  const std::string token = Settings::Instance().AuthToken();
  if (token.empty()) {
    LogWarn("ExtractCommand: no auth token; aborting extract");
    ReportExtractFailure("KOR\\VANE: please sign in via the Korvane panel before extracting.", true);
    return kRefused;
  }
  ReportExtractProgress(5, "Capturing 3D view");
  bool scheduled = false;
  try {
    scheduled = MainThreadDispatcher::PostDelayed(kStartDelayMs, [options, token] { StartCapture(options, token); });
  } catch (const std::exception& e) {
    LogError(std::string("ExtractCommand: capture not scheduled (") + e.what() + ")");
  } catch (...) {
    LogError("ExtractCommand: capture not scheduled");
  }
  if (!scheduled) {
    // Not scheduled: nothing else would give the flag back.
    ReportExtractFailure(kCouldNotCapture, false);
    return kRefused;
  }
  busy.HandOn();  // the deferred start holds the flag now
  return 0;
}

}  // namespace Korvane
