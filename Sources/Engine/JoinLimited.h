#pragma once
// The list texts of the actions' messages: at most max texts, then the separator and "...".

#include <cstddef>
#include <string>
#include <vector>

namespace Korvane::CadV2 {

std::string JoinLimited(const std::vector<std::string>& texts, std::size_t max, const char* separator);

}  // namespace Korvane::CadV2
