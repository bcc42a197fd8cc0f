#pragma once
// The project-file operations the add-on asks of the host (save in place, save under a
// path, open a file) and the host's progress window shown meanwhile. Each answers the
// host's code (0 = done) and the milliseconds the host took; a call that throws answers
// 0x81060001. Main thread only.

#include <string>

#include "Platform/Host/HostTable.h"

namespace Korvane::CadV2 {

// Titles of the progress window.
inline constexpr const char* kSaveBeforeSnapshotTitle = "Zandrel is saving your project before its snapshot";
inline constexpr const char* kRestoreSnapshotTitle = "Zandrel is restoring a snapshot of your project";

// The flag tells whether the window opened; a window that does not open is no failure.
void OpenSaveProgressWindow(bool& opened, const std::string& title);
void CloseSaveProgressWindow(bool opened);

// Under an education licence or in demo mode: 0x81060388, and nothing is saved.
[[nodiscard]] GSErrCode SaveProjectInPlace(double& ms);
[[nodiscard]] GSErrCode SaveProjectAs(const std::string& path, double& ms);
[[nodiscard]] GSErrCode OpenProjectFile(const std::string& path, double& ms);

}  // namespace Korvane::CadV2
