/*
 * Opens a shared library with dlopen, checks that it offers both functions the host needs, and
 * stores the entry table that it fills in. An instance comes only from a successful Load, which is
 * what lets Attach pass a table over, and the entry pointers are valid only until the destructor
 * closes the library.
 */
#include "HostSim/Core/AddOnModule.h"

#include <dlfcn.h>

namespace HostSim {

std::unique_ptr<AddOnModule> AddOnModule::Load(const std::string& path, std::string& error) {
  // RTLD_LOCAL: the module's symbols never satisfy anyone else's references.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  // From here the object owns the handle, so each early return below closes the library through
  // the destructor.
  std::unique_ptr<AddOnModule> module(new AddOnModule());
  module->handle_ = handle;
  module->path_ = path;
  auto getExported = reinterpret_cast<GetExportedFuncAddrsProc>(::dlsym(handle, kGetExportedFuncAddrsName));
  module->setImported_ = reinterpret_cast<SetImportedFuncAddrsProc>(::dlsym(handle, kSetImportedFuncAddrsName));
  if (getExported == nullptr || module->setImported_ == nullptr) {
    error = path + " is no add-on: it lacks GetExportedFuncAddrs or SetImportedFuncAddrs";
    return nullptr;
  }
  if (getExported(kAddOnInterfaceFormat, &module->entries_) != HostErr::NoError ||
      module->entries_.checkEnvironment == nullptr || module->entries_.registerInterface == nullptr ||
      module->entries_.initialize == nullptr || module->entries_.freeData == nullptr) {
    error = path + " refused the host's interface format";
    return nullptr;
  }
  return module;
}

AddOnModule::~AddOnModule() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
  }
}

GSErrCode AddOnModule::Attach(const HostFunctionTable* table) {
  return setImported_ ? setImported_(kAddOnInterfaceFormat, table) : HostErr::GeneralError;
}

// Withdrawing the table is the same call with a null pointer.
GSErrCode AddOnModule::Detach() { return Attach(nullptr); }

}  // namespace HostSim
