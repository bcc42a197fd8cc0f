/*
 * Screens a variable's name before the process environment is asked for it. The narrow readers all
 * go through GetEnvGuarded, while the wide one repeats the test itself because it ends in a
 * different platform lookup.
 */
#include "Shell/EnvGuard.h"

#include "Platform/OS/Environment.h"

namespace Korvane {

bool IsGuardedEnvName(const char* name) {
  static constexpr char kPrefix[] = "KORVANE_DEV_";
  if (name == nullptr) return false;
  // The bound leaves out the array's terminating zero, so the bare prefix matches too.
  // "korvane_dev_x" matches after folding; "KORVANE_DE" fails at index 10.
  for (std::size_t i = 0; i + 1 < sizeof(kPrefix); ++i) {
    char c = name[i];
    // A lower-case letter matches its upper-case prefix byte; a shorter name stops at its
    // terminating zero, which matches no prefix byte.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

const char* GetEnvGuarded(const char* name) {
  if (name == nullptr || IsGuardedEnvName(name)) return nullptr;
  return Platform::OS::GetEnv(name);
}

std::optional<std::string> GetEnvGuardedString(const char* name) {
  const char* value = GetEnvGuarded(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string GetEnvText(const char* name) { return GetEnvGuardedString(name).value_or(std::string()); }

bool HasEnv(const char* name) { return GetEnvGuarded(name) != nullptr; }

std::optional<std::u16string> GetEnvGuardedWide(const char* name) {
  if (name == nullptr || IsGuardedEnvName(name)) return std::nullopt;
  std::u16string wideName;
  // Going through unsigned char keeps byte 0xE9 at 0x00E9; where char is signed, a direct cast
  // would give 0xFFE9.
  for (const char* p = name; *p != '\0'; ++p) wideName.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return Platform::OS::GetEnvWide(wideName);
}

}  // namespace Korvane
