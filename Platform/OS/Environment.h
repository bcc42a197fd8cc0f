#pragma once
// The process environment, raw. The add-on reads it only through its guard
// (Shell/EnvGuard.h); tests and the simulated host set variables here.

#include <optional>
#include <string>

namespace Platform::OS {

// The variable's value in the environment's own storage, or null when unset.
const char* GetEnv(const char* name);
// The value as UTF-16 (the environment's UTF-8 converted), or empty when unset.
std::optional<std::u16string> GetEnvWide(const std::u16string& name);
bool SetEnv(const char* name, const char* value);
bool UnsetEnv(const char* name);

// Replaces the narrow lookup (null restores the real one) and returns the previous one;
// lets a test see which names are looked up at all.
using EnvLookup = const char* (*)(const char* name);
EnvLookup SetEnvLookup(EnvLookup lookup);

}  // namespace Platform::OS
