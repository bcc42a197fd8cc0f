#pragma once
// The product prefix of the undo steps the add-on leaves in ARCHICAD ("KOR\VANE: " + the
// command's summary, "KOR\VANE: rollback ...", "KOR\VANE: undo ...").

#include <string>
#include <string_view>

namespace Korvane::CadV2 {

inline constexpr std::string_view kProductPrefix = "KOR\\VANE: ";
inline constexpr std::string_view kOldProductPrefix = "Korvane AI: ";

// "KOR\VANE: " + text.
std::string WithProductPrefix(std::string_view text);

// The text without one leading "KOR\VANE: " or, failing that, one leading "Korvane AI: ".
std::string StripProductPrefix(std::string_view text);

}  // namespace Korvane::CadV2
