/*
 * Defines the fixed lists that protocol keys and values are looked up in, as namespace constants
 * plus one list behind a function.
 */
#include "Protocol/WordLists.h"

namespace Korvane::CadV2 {

// These const lists get external linkage only through the included header's extern declarations.
const WordList kEnvelopeKeys = {"v", "type", "id", "issuedAt", "expiresAt", "nonce", "payload"};
const WordList kCommandEnvelopeKeys = {"v", "type", "id", "issuedAt", "expiresAt", "nonce", "host", "document", "payload"};
const WordList kCaptureViews = {"plan", "3d", "current"};
const WordList kViewAngles = {"iso_ne", "iso_nw", "iso_se", "iso_sw", "top", "front", "back", "left", "right"};
const WordList kPictureFormats = {"png", "jpeg"};

const WordList& HostKinds() {
  static const WordList kHostKinds = {"revit", "archicad", "rhino", "sketchup"};
  return kHostKinds;
}

}  // namespace Korvane::CadV2
