// The capture action: one signed "capture" command asks for a picture of the open project
// (a 3D view from a named angle, a floor plan, or the window in front). The picture is taken
// through the host, re-encoded to the asked size and format, and handed to the page as chunk
// messages ahead of the receipt, once the reads before and after prove the document did not
// change; a receipt reports a picture only when the page took every chunk of it.
// Main thread, from the work queue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Capture/CaptureChunks.h"
#include "Capture/CaptureViewPicture.h"
#include "Capture/ImageOperations.h"
#include "Capture/ViewPresetDirection.h"
#include "Capture/ZoomToNames.h"
#include "Engine/CommandHandlers.h"
#include "Engine/JoinLimited.h"
#include "Engine/StepOutcome.h"
#include "Foundation/GuidText.h"
#include "Foundation/MonotonicClock.h"
#include "Foundation/ReasonCodes.h"
#include "Foundation/Utf16.h"
#include "Foundation/WireTime.h"
#include "Platform/Host/ProjectCalls.h"
#include "Protocol/OutgoingMessages.h"
#include "Shell/HostLog.h"

namespace Korvane::CadV2::AcHost {
namespace {

constexpr std::size_t kCaptureChunkBytes = 32768;
constexpr std::size_t kMaxCaptureBytes = 3145728;
constexpr float kCaptureJpegQuality = 0.85f;

struct StoryMatch {
  bool found = false;
  double levelMm = 0.0;
  std::string name;
};

// The first story, in index order, whose name or decimal index is the level text.
StoryMatch FindStoryByName(const std::string& level) {
  API_StoryInfo stories{};
  if (HostCallGetStorySettings(stories) != 0 || stories.data.empty() || stories.lastStory < stories.firstStory) {
    return {};
  }
  for (const API_StoryType& story : stories.data) {
    if (story.index < stories.firstStory || story.index > stories.lastStory) continue;
    const std::string name = story.uName.ToUtf8();
    if (name == level || std::to_string(story.index) == level) return {true, story.level * 1000.0, name};
  }
  return {};
}

// Hands the picture's chunks to the page at once, in order; false at the first one it did
// not take, with taken the number it did.
[[nodiscard]] bool SendCaptureChunks(CommandContext& context, const std::string& captureId,
                                     const std::vector<std::string>& chunks, std::int32_t& taken) {
  const Message& message = context.message;
  const auto count = static_cast<std::int32_t>(chunks.size());
  const Host& from = message.host.value_or(context.sender);
  for (taken = 0; taken < count; ++taken) {
    const std::string text = WriteCaptureChunkMessage(message.id, from, message.document, message.commandId, captureId,
                                                      taken, count, chunks[static_cast<std::size_t>(taken)]);
    const std::string label = "v2 capture " + message.commandId + " chunk " + std::to_string(taken);
    if (!context.engine.SendToPage(text, context.sender, label)) return false;
  }
  return true;
}

}  // namespace

void CaptureView(CommandContext& context) {
  const Message& message = context.message;
  const std::string& commandId = message.commandId;
  const std::int64_t start = context.start;
  CommandTiming& timing = context.timing;
  CommandServices& engine = context.engine;

  auto refuse = [&](const std::string& reasonCode, const std::string& text) { context.Refuse(reasonCode, text); };

  ModelRead read;
  if (!engine.PassPreRunGate(message, context.sender, timing, read)) return;
  const std::string documentKey = engine.DocumentKey();

  // zoomTo, in canonical GUID form, must name readable elements of this project.
  CaptureViewRequest request;
  for (const std::string& entry : message.zoomTo) {
    const std::string canonical = CanonicalGuid(entry);
    request.zoomTo.push_back(canonical.empty() ? entry : canonical);
  }
  const ElementReadSplit split = SplitByReadability(request.zoomTo, [](const std::string& text, GSErrCode& code) {
    std::uint64_t stamp = 0;
    return static_cast<int>(ReadElementStamp(text, stamp, &code));
  });
  if (!split.unreadable.empty()) {
    const ZoomToRefusal refusal = ResolveZoomToNames(split.unreadable, split.lastError);
    refuse(refusal.reason, refusal.message);
    return;
  }
  if (!split.missing.empty()) {
    refuse(Reason::kNotFound, "zoomTo names no element of this project: " + JoinLimited(split.missing, 5, ", "));
    return;
  }

  // The view.
  const std::string view = message.view.value_or("3d");
  const std::string format = message.format.value_or("png");
  std::string description;
  if (view == "3d") {
    const std::string angle = message.angle.value_or("iso_se");
    request.view = "3d";
    (void)ViewPresetDirection(angle, request.direction, request.up);  // the message check allowed only known angles
    description = "3d " + angle;
  } else if (view == "plan") {
    request.view = "plan";
    description = "plan";
    if (message.level) {
      const StoryMatch story = FindStoryByName(*message.level);
      if (!story.found) {
        refuse(Reason::kNotFound, "no story named " + TruncateUtf16(*message.level, 80, "…[truncated]") + " in this project");
        return;
      }
      request.hasLevel = true;
      request.levelHeightMm = story.levelMm + 1.0;
      description += " of story " + story.name;
    }
  } else {
    request.view = "current";
    description = "the current view";
  }

  ModelSnapshot before;
  GSErrCode beforeError = 0;
  if (!read.TakeSnapshot(before, beforeError)) {
    const StepFailure failure = FailModelUnreadableBefore(beforeError, "the capture");
    refuse(failure.reasonCode, failure.message);
    return;
  }

  // The picture.
  CapturedView picture;
  {
    const RunningWork running(context.runningCommandId, commandId, timing);
    try {
      picture = CaptureViewPicture(request);
    } catch (...) {
      picture = CapturedView{};
      picture.error = "the render threw";
    }
  }

  const UnchangedCheck afterRead = engine.ReadAfterUnchangedRun(before, read, timing);
  const bool afterOk = afterRead.ok;
  const bool changed = afterRead.changed;
  const ModelSnapshot& after = afterRead.after;

  EncodedImage encoded;
  if (afterOk && !changed && picture.ok) {
    encoded = ScaleImageToLongEdge(picture.bytes, message.maxDimension, format, kCaptureJpegQuality);
  }

  ReceiptPayload receipt;
  receipt.commandId = commandId;
  receipt.kind = "capture";
  receipt.status = "failed";
  std::int32_t chunksTaken = 0;
  std::vector<std::string> chunks;
  std::string chunkError;
  if (!afterOk) {
    const StepFailure failure = FailModelUnreadableAfterRun("capture", afterRead.hostError, afterRead.attempts);
    receipt.reasonCode = failure.reasonCode;
    receipt.message = failure.message + "; the image was not sent";
  } else if (changed) {
    engine.NoteEditDuringReadOnlyRun(documentKey, read, after);
    receipt.reasonCode = Reason::kReadOnlyViolation;
    receipt.message = "the document changed during the capture; check the model";
    receipt.documentChanged = true;
  } else if (!picture.ok) {
    receipt.reasonCode = Reason::kRuntimeError;
    receipt.message = "the capture failed: " + picture.error;
    receipt.documentChanged = false;
    if (picture.frameCheckRan && !picture.framed) {
      JsonValue output = JsonValue::MakeObject();
      output.Set("framed", JsonValue::MakeBool(false));
      output.Set("frameCheck", JsonValue::MakeString(picture.frameCheck));
      CommandOutput part;
      part.json = std::move(output);
      receipt.output = std::move(part);
    }
  } else if (!encoded.ok) {
    receipt.reasonCode = Reason::kRuntimeError;
    receipt.message = "the image could not be encoded: " + encoded.error;
    receipt.documentChanged = false;
  } else if (encoded.bytes.size() > kMaxCaptureBytes) {
    receipt.reasonCode = Reason::kRuntimeError;
    receipt.message = "image larger than 3 MiB (" + std::to_string(encoded.bytes.size()) + " bytes, " +
                      std::to_string(encoded.width) + "x" + std::to_string(encoded.height) + " " + format + ")";
    receipt.documentChanged = false;
  } else if (!SplitImageIntoChunks(encoded.bytes, chunks, chunkError, kCaptureChunkBytes)) {
    receipt.reasonCode = Reason::kRuntimeError;
    receipt.message = "the image could not be sent: " + chunkError;
    receipt.documentChanged = false;
  } else if (const std::string captureId = NewCaptureId();
             !SendCaptureChunks(context, captureId, chunks, chunksTaken)) {
    // The page does not have the picture, so the receipt does not report one.
    const std::string which = "chunk " + std::to_string(chunksTaken + 1) + " of " + std::to_string(chunks.size());
    HostLog("v2 capture " + commandId + ": the page did not take " + which + "; no picture is reported");
    receipt.reasonCode = Reason::kRuntimeError;
    receipt.message = "the image could not be sent: the page did not take " + which;
    receipt.documentChanged = false;
  } else {
    const auto count = static_cast<std::int32_t>(chunks.size());
    receipt.status = "succeeded";
    receipt.message = description + ", " + std::to_string(encoded.width) + "x" + std::to_string(encoded.height) + " " +
                      format;
    receipt.documentChanged = false;
    CaptureInfo info;
    info.captureId = captureId;
    info.view = view;
    info.format = format;
    info.width = encoded.width;
    info.height = encoded.height;
    info.bytes = static_cast<std::int32_t>(encoded.bytes.size());
    info.sha256 = Sha256HexOfBytes(encoded.bytes);
    info.chunks = count;
    receipt.capture = std::move(info);
  }
  // Whatever came of the picture, the user hears that their view was left changed.
  if (!picture.viewSetBack) receipt.message = receipt.message.value_or("") + "; the view could not be set back";
  receipt.durationMs = MsSince(start);

  HostLog("v2 capture " + commandId + " " + receipt.status + " " + receipt.reasonCode.value_or("") + " in " +
          std::to_string(*receipt.durationMs) + " ms: " + receipt.message.value_or("") + "; " +
          std::to_string(chunksTaken) + " chunk(s); render notes: " + picture.renderNotes);
  context.Answer(std::move(receipt));
}

}  // namespace Korvane::CadV2::AcHost
