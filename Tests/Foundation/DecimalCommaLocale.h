#pragma once
// Puts the process into a locale whose decimal separator is a comma, so that tests can show
// that number reading and writing never depend on the process locale.

#include <string>

namespace Korvane::Testing {

// Switches LC_ALL to such a locale and returns true; builds one with localedef into a
// temporary folder when the machine has none installed. Returns false when neither works.
bool EnterDecimalCommaLocale();
// Back to the "C" locale.
void LeaveDecimalCommaLocale();

}  // namespace Korvane::Testing
