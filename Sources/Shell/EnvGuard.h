#pragma once
// The only way the add-on reads environment variables. Every name that begins with
// "KORVANE_DEV_" (letters in any case) reads as unset without being looked up, so the
// developer switches never take effect in this build.

#include <optional>
#include <string>

namespace Korvane {

// True when the name begins with the guarded prefix.
bool IsGuardedEnvName(const char* name);

// The environment's own storage (valid until the environment changes), or null for a null,
// guarded or unset name.
const char* GetEnvGuarded(const char* name);
// A copy of the value; empty for a null, guarded or unset name.
[[nodiscard]] std::optional<std::string> GetEnvGuardedString(const char* name);
// The value as UTF-16; the name is widened byte by byte.
[[nodiscard]] std::optional<std::u16string> GetEnvGuardedWide(const char* name);
// The value, empty when unset.
std::string GetEnvText(const char* name);
// True when the guard reports a value, which may be empty.
bool HasEnv(const char* name);

}  // namespace Korvane
