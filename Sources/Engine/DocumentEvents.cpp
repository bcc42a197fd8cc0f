/*
 * Turns host event codes into kinds and passes them to one listener, unless a restore is running.
 * One shared relay holds the listener, the restore flag and the count of held-back events. Events
 * held back are not replayed afterwards; only their number remains.
 */
#include "Engine/DocumentEvents.h"

#include <string>
#include <utility>

#include "Shell/HostLog.h"

namespace Korvane::CadV2::DocumentEvents {
namespace {

// Process-wide; only the host's project-event notification and the engine's own actions
// touch it, all on the main thread.
struct Relay {
  std::function<void(Kind)> listener;
  bool restoreRunning = false;
  std::int32_t heldBack = 0;
};

Relay& TheRelay() {
  static Relay relay;
  return relay;
}

}  // namespace

// Codes are matched whole, not bit by bit: 20 is neither Open (4) nor Save (16) but Other, which
// OnHostEvent drops without a log line.
Kind KindFromHost(int hostCode) {
  switch (hostCode) {
    case 1:
    case 2:
      return Kind::New;
    case 4:
      return Kind::Open;
    case 16:
      return Kind::Save;
    case 32:
      return Kind::Close;
    case 64:
      return Kind::Quit;
    default:
      return Kind::Other;
  }
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::New:
      return "new";
    case Kind::Open:
      return "open";
    case Kind::Save:
      return "save";
    case Kind::Close:
      return "close";
    case Kind::Quit:
      return "quit";
    case Kind::Other:
      break;
  }
  return "other";
}

void OnHostEvent(int hostCode) {
  const Kind kind = KindFromHost(hostCode);
  if (kind == Kind::Other) return;
  Relay& relay = TheRelay();
  const std::string name = KindName(kind);
  if (relay.restoreRunning) {
    if (kind == Kind::New || kind == Kind::Open) relay.heldBack += 1;
    HostLog("v2 project event " + name + " during a restore (not forwarded)");
    return;
  }
  if (!relay.listener) return;
  // A listener that throws must never reach the host's event handler.
  try {
    relay.listener(kind);
  } catch (...) {
    HostLog("v2 project event " + name + ": the listener failed");
  }
}

// Replaces the previous listener; an empty function stops the forwarding.
void SetListener(std::function<void(Kind)> listener) { TheRelay().listener = std::move(listener); }

void SetRestoreRunning(bool on) {
  Relay& relay = TheRelay();
  // Only the change from off to on clears the count, so a repeated "on" keeps it and it can still
  // be read after "off". New, Open and Close during one restore leave 2 until the next one starts.
  if (on && !relay.restoreRunning) relay.heldBack = 0;
  relay.restoreRunning = on;
}

std::int32_t EventsDuringRestore() { return TheRelay().heldBack; }

}  // namespace Korvane::CadV2::DocumentEvents
