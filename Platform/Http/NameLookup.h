#pragma once
// A host name's lookup that keeps a deadline and answers a stop request. The system's
// lookup cannot be interrupted, so it runs on a thread of its own; one that is still
// running when its caller gives up is kept here and joined once it ends (by a later
// lookup) or when the module is unloaded. No lookup thread is ever detached.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Platform::Http {

enum class LookupOutcome {
  Found,       // addresses holds every address of the name, in the system's order
  NotFound,    // the system found no address (or failed)
  TimedOut,    // the deadline passed first
  Cancelled,   // the stop token asked first
  NoThread,    // no thread could be started for it
};

// Looks up `host` for TCP; addresses come out as numeric text (IPv6 without brackets).
// Without a deadline only a stop request ends the wait early.
LookupOutcome LookUpHost(const std::string& host, std::optional<std::chrono::steady_clock::time_point> deadline,
                         const std::stop_token& stop, std::vector<std::string>& addresses);

// Waits for every lookup whose exchange gave up on it. For the module's unload, once no
// exchange can start any more: a lookup left to the loader's own clean-up could wait there
// for a lock the loader holds.
void JoinLingeringLookups();

}  // namespace Platform::Http
