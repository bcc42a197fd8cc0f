#pragma once
// Puts the process into a locale whose decimal separator is a comma, so that tests can show
// that number reading and writing never depend on the process locale.

#include <string>

namespace Korvane::Testing {

// Switches LC_ALL to such a locale and returns true; builds one with localedef into a
// temporary folder when the machine has none installed. Returns false when neither works.
bool EnterDecimalCommaLocale();
// The same, and gives the C++ global locale that locale's numbers too, as a host that calls
// std::locale::global does: streams then group the digits of their integers as well.
bool EnterDecimalCommaGlobalLocale();
// Back to the "C" locale, and to the classic one for the C++ global locale.
void LeaveDecimalCommaLocale();

}  // namespace Korvane::Testing
