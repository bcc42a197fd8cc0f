#pragma once
// The host's table of functions, as the add-on sees it.
//
// The host hands one HostFunctionTable to the module through SetImportedFuncAddrs; the
// add-on reaches the host only through the HostCall... functions, which dispatch through
// the table that was handed over. The table is split by domain, one struct of function
// pointers per header, so each domain grows on its own:
//   HostShellCalls    resources, menus, reports, preferences, add-on commands, event loop,
//                     palettes, project events
//   HostProjectCalls  project info, project files, undoable commands
//   HostElementCalls  elements, stamps, bounds, selection, attributes
//   HostJsonCalls     the in-process JSON interface
//   HostDGCalls       the embedded browser behind the palette's browser item
//   HostViewCalls     the active database and the working units
//   HostModel3DCalls  3D sights, the generated 3D model, the application's version
// A domain pointer left null answers every call with HostErr::NotAvailable.

#include <cstdint>

using GSErrCode = std::int32_t;  // the host's 32-bit error code; 0 is success

namespace HostErr {
inline constexpr GSErrCode NoError = 0;
inline constexpr GSErrCode GeneralError = static_cast<GSErrCode>(0x81060001u);
inline constexpr GSErrCode NotAvailable = static_cast<GSErrCode>(0x81060002u);
}  // namespace HostErr

struct HostShellCalls;
struct HostProjectCalls;
struct HostElementCalls;
struct HostJsonCalls;
struct HostDGCalls;
struct HostViewCalls;
struct HostModel3DCalls;

struct HostFunctionTable {
  std::uint32_t structSize = sizeof(HostFunctionTable);  // the module refuses a table of another size
  const HostShellCalls* shell = nullptr;
  const HostProjectCalls* project = nullptr;
  const HostElementCalls* elements = nullptr;
  const HostJsonCalls* json = nullptr;
  const HostDGCalls* dg = nullptr;
  const HostViewCalls* view = nullptr;
  const HostModel3DCalls* model3D = nullptr;
};

namespace Platform {
// The table the host handed over, or null before SetImportedFuncAddrs and after unload.
const HostFunctionTable* CurrentHostTable();
void SetCurrentHostTable(const HostFunctionTable* table);
}  // namespace Platform
