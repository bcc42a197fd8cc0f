#pragma once
// The process-wide relay of ARCHICAD's project events to the write host. While a snapshot
// restore reopens the project it forwards nothing: it logs the events and counts the new and
// open ones, so the restore can tell whether the host reported its reopen. Main thread.

#include <cstdint>
#include <functional>

namespace Korvane::CadV2::DocumentEvents {

enum class Kind : int { New = 0, Open = 1, Save = 2, Close = 3, Quit = 4, Other = 5 };

Kind KindFromHost(int hostCode);
const char* KindName(Kind kind);

void OnHostEvent(int hostCode);
void SetListener(std::function<void(Kind)> listener);
void SetRestoreRunning(bool on);
std::int32_t EventsDuringRestore();

}  // namespace Korvane::CadV2::DocumentEvents
