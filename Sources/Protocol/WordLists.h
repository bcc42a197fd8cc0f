#pragma once
// The fixed word lists of protocol 2.1. Every key, kind and enumerated value that the page
// may send is looked up in one of these, by exact, case-sensitive comparison; the order
// matters only where a message names the entries. The command kinds, receipt statuses and
// revision causes are in Shell/ProtocolShapes.h: the developer host log checks them too.

#include "Shell/ProtocolShapes.h"

namespace Korvane::CadV2 {

extern const WordList kEnvelopeKeys;          // exact key set of a "cad.hello" envelope
extern const WordList kCommandEnvelopeKeys;   // exact key set of "cad.command" and "cad.receipt.query"
extern const WordList kCaptureViews;          // capture "view"
extern const WordList kViewAngles;            // capture "angle" of the 3d view
extern const WordList kPictureFormats;        // capture "format"

// Envelope host "kind". Built on first use, safely against concurrent first calls.
const WordList& HostKinds();

}  // namespace Korvane::CadV2
