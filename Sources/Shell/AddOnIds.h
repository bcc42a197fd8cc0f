#pragma once
// The add-on's identity for the host and the ids of its own resources. The module id
// pair must equal the module id record (MDID 32500) of Resources/KorvaneAddOn.rsrc: the
// host routes event-loop calls to the add-on whose record holds it.

#include "Platform/Host/ShellCalls.h"

#include <cstdint>

namespace Korvane {

inline constexpr HostModuleId AddOnModuleId{1263489601u, 1263489613u};  // "KORA", "KORM"

inline constexpr GSResID kAddOnInfoStrings = 32000;     // 1 name, 2 description
inline constexpr GSResID kMainMenuStrings = 32500;      // the main menu
inline constexpr GSResID kSettingsMenuStrings = 32501;  // the settings submenu

inline constexpr std::int32_t kAddOnTypeNormal = 2;  // what CheckEnvironment answers

}  // namespace Korvane
