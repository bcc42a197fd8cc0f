#pragma once
// The user's consent to the project being saved in place before a plan's snapshot: the key
// saveBeforePlan of settings.cfg, which only the snapshot code reads (the add-on's settings
// reader does not know it and keeps it out of what it writes back).

#include <string>
#include <string_view>

namespace Korvane::CadV2 {

// True when the first saveBeforePlan line (key case-sensitive) has the value "1" or "true";
// false without APPDATA, without the file or the line, and on any read failure.
[[nodiscard]] bool ReadSaveBeforePlanConsent();

// Without the leading and trailing characters for which isspace is true.
std::string TrimSpace(std::string_view text);

}  // namespace Korvane::CadV2
