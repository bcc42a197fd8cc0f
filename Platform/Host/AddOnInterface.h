#pragma once
// The contract between the host and an add-on module.
//
// The host loads the module and calls its two exported functions: GetExportedFuncAddrs
// fills the table of the add-on's four entry points, and SetImportedFuncAddrs hands over
// the host's function table (null when the host lets go of the module). The host then
// calls CheckEnvironment, RegisterInterface and Initialize, and FreeData before unloading.
// Every add-on defines the four entry points declared at the end.

#include "Platform/GS/UniString.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>

// The host's environment record: CheckEnvironment fills in the add-on's name and description.
struct AddOnEnvironment {
  GS::UniString name;
  GS::UniString description;
};

// What CheckEnvironment answers.
namespace AddOnType {
inline constexpr std::int32_t DontRegister = 0;
inline constexpr std::int32_t Preload = 1;
inline constexpr std::int32_t Normal = 2;
}  // namespace AddOnType

using CheckEnvironmentProc = std::int32_t (*)(AddOnEnvironment* environment);
using RegisterInterfaceProc = GSErrCode (*)();
using InitializeProc = GSErrCode (*)();
using FreeDataProc = GSErrCode (*)();

struct AddOnEntryTable {
  std::uint32_t structSize = sizeof(AddOnEntryTable);
  CheckEnvironmentProc checkEnvironment = nullptr;
  RegisterInterfaceProc registerInterface = nullptr;
  InitializeProc initialize = nullptr;
  FreeDataProc freeData = nullptr;
};

// The interface format both sides pass; a module refuses any other.
inline constexpr std::int32_t kAddOnInterfaceFormat = 30;

extern "C" {
using GetExportedFuncAddrsProc = GSErrCode (*)(std::int32_t format, AddOnEntryTable* entries);
using SetImportedFuncAddrsProc = GSErrCode (*)(std::int32_t format, const HostFunctionTable* table);
}
inline constexpr const char* kGetExportedFuncAddrsName = "GetExportedFuncAddrs";
inline constexpr const char* kSetImportedFuncAddrsName = "SetImportedFuncAddrs";

// The add-on's four entry points; all run on the host's main thread.
std::int32_t CheckEnvironment(AddOnEnvironment* environment);
GSErrCode RegisterInterface();
GSErrCode Initialize();
GSErrCode FreeData();
