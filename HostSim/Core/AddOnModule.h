#pragma once
// An add-on module loaded the way the host loads one: dlopen, then its entry table from
// GetExportedFuncAddrs. The host's table is handed over with Attach and taken back with
// Detach; the destructor unloads the module.

#include "Platform/Host/AddOnInterface.h"

#include <memory>
#include <string>

namespace HostSim {

class AddOnModule {
 public:
  // Nothing, with the reason in `error`, when the file cannot be loaded or lacks the
  // two exported functions or refuses the interface format.
  static std::unique_ptr<AddOnModule> Load(const std::string& path, std::string& error);
  ~AddOnModule();
  AddOnModule(const AddOnModule&) = delete;
  AddOnModule& operator=(const AddOnModule&) = delete;

  const AddOnEntryTable& Entries() const { return entries_; }
  const std::string& Path() const { return path_; }

  GSErrCode Attach(const HostFunctionTable* table);
  GSErrCode Detach();

 private:
  AddOnModule() = default;
  void* handle_ = nullptr;
  std::string path_;
  AddOnEntryTable entries_;
  SetImportedFuncAddrsProc setImported_ = nullptr;
};

}  // namespace HostSim
