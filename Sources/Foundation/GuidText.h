#pragma once
// GUID text: 8-4-4-4-12 hex digits, no braces, compared upper case.

#include "Platform/GS/Guid.h"

#include <string>
#include <string_view>

namespace Korvane {

// The 36-character upper-case form of the host's GUID.
std::string GuidToText(const GS::Guid& guid);
// Accepts the bare or braced form, hex of either case; false leaves out unchanged.
[[nodiscard]] bool ParseGuidText(std::string_view text, GS::Guid& out);
// The upper-case form without braces, or empty when the text is no GUID.
std::string CanonicalGuid(std::string_view text);
// Whether the text is no GUID or one in that form already, so that normalising keeps it.
bool IsCanonicalOrNoGuid(std::string_view text);

}  // namespace Korvane
