/*
 * Moves an accepted picture into the capture result and formats the numbers and check lines that
 * the captures put in their notes.
 */
#include "Capture/CapturedView.h"

#include "Capture/ImageOperations.h"
#include "Foundation/FixedDecimals.h"

#include <numbers>
#include <utility>

namespace Korvane {

void CapturedView::AdoptPicture(FramedPicture& picture, const std::string& framing) {
  frameCheck = PictureCheckText(picture);
  // The caller's picture gives up its bytes here, so only its analysis and error remain of use
  // afterwards.
  bytes = std::move(picture.bytes);
  ok = true;
  framed = true;
  source = framing;
  share = picture.analysis.share;
  (void)ReadImageSize(bytes, width, height);  // 0 x 0 when unreadable; the transcode refuses such a picture
}

std::string PictureCheckText(const FramedPicture& picture) {
  if (!picture.analysed) return picture.error;
  return FrameCheckText(picture.analysis) + (IsWellFramed(picture.analysis) ? ", framed" : ", not framed");
}

std::string NoteNumber(double value) { return FixedDecimals(value, 4); }

// For example, pi / 2 gives "90.0000".
std::string NoteDegrees(double radians) { return NoteNumber(radians * 180.0 / std::numbers::pi); }

}  // namespace Korvane
