#pragma once
// Opening a file, a folder or a URL with the desktop's handler for it.
//
// The opener program (xdg-open unless replaced) is started directly with the path as its
// one argument; no shell ever sees the path, so no character in it can change what runs.

#include <string>

namespace Platform::OS {

// True when the opener was started. The call does not wait for the opener to finish.
// An empty path, one with a NUL or a line break, or one that begins with '-' (it would
// read as an option of the opener) is refused.
bool OpenWithDesktop(const std::string& pathOrUrl);

// Replaces the opener program (an absolute path, or a name looked up in PATH); an empty
// text restores the default. For tests and for hosts with their own opener.
void SetDesktopOpener(const std::string& program);

}  // namespace Platform::OS
