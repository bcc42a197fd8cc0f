#pragma once
// Measuring and cutting UTF-8 text in UTF-16 code units, the unit of the protocol's limits.

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvane {

// UTF-16 units the text would take; malformed bytes never make the walk leave the text.
std::size_t Utf16Length(std::string_view text);
// The text when it fits the budget; else its longest whole-character prefix that leaves
// room for the suffix, followed by the suffix (the suffix alone when it does not fit).
std::string TruncateUtf16(std::string_view text, std::size_t budget, std::string_view suffix);
// TruncateUtf16(text, 120, "…").
std::string Shorten120(std::string_view text);
// TruncateUtf16 with the suffix "…[truncated]", the cut of texts that go to the page.
std::string CutText(std::string_view text, std::size_t units);

}  // namespace Korvane
