#pragma once
// The form in which both logs write a text: redacted, then every C0 control byte in a
// visible escape, so that no text from outside (a page, a host message, a file name) can
// start a line of its own or steer a terminal that shows the log.

#include <string>
#include <string_view>

namespace Korvane {

// RedactLogText with the user's home folders, then EscapeControlChars; throws what the
// redaction throws.
std::string LogLineText(std::string_view text);

// LF, CR and TAB as "\n", "\r" and "\t", every other byte below 0x20 as "\x" and two
// lower-case hex digits; all other bytes, the backslash too, stay as they are.
std::string EscapeControlChars(std::string_view text);

}  // namespace Korvane
