#pragma once
// Numbers in fixed notation with a decimal point, for texts that other programs read.

#include <string>

namespace Korvane {

// What printf's "%.*f" writes in the C locale, whatever locale the process is in: the host
// may have set one whose decimal point is a comma. A negative count reads as 0.
std::string FixedDecimals(double value, int decimals);

}  // namespace Korvane
