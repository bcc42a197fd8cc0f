/*
 * Sends reads through a replaceable lookup held in an atomic pointer, while setting and unsetting
 * act directly on the process environment.
 */
#include "Platform/OS/Environment.h"

#include "Platform/GS/UniString.h"

#include <atomic>
#include <cstdlib>

namespace Platform::OS {
namespace {

const char* RealLookup(const char* name) { return std::getenv(name); }

std::atomic<EnvLookup> g_lookup{&RealLookup};

}  // namespace

const char* GetEnv(const char* name) {
  if (name == nullptr) return nullptr;
  return g_lookup.load()(name);
}

std::optional<std::u16string> GetEnvWide(const std::u16string& name) {
  // The process keeps its environment in UTF-8 here; the wide form is its conversion.
  const std::string narrow = GS::Utf16ToUtf8(name);
  const char* value = GetEnv(narrow.c_str());
  if (value == nullptr) return std::nullopt;
  return GS::Utf8ToUtf16(value);
}

bool SetEnv(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  // The 1 replaces an existing value; with 0 setenv would keep it and still report success.
  return ::setenv(name, value, 1) == 0;
}

bool UnsetEnv(const char* name) {
  if (name == nullptr) return false;
  return ::unsetenv(name) == 0;
}

// Null becomes RealLookup, so the pointer that GetEnv calls is never null.
EnvLookup SetEnvLookup(EnvLookup lookup) { return g_lookup.exchange(lookup != nullptr ? lookup : &RealLookup); }

}  // namespace Platform::OS
