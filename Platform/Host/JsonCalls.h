#pragma once
// The JSON domain of the host's table: the host's in-process JSON interface.
//
// A request is the compact JSON text {"command": name, "parameters": object}; the reply
// is compact JSON text. The host answers text that is not a JSON object with
// HostJsonErr::BadParameters and no reply. Add-on commands (such as Tapir's) travel as
// the command "API.ExecuteAddOnCommand" with "addOnCommandId" {"commandNamespace",
// "commandName"} and "addOnCommandParameters". Main thread only.

#include "Platform/Host/HostTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace HostJsonErr {
inline constexpr GSErrCode BadParameters = static_cast<GSErrCode>(0x81060068u);
}  // namespace HostJsonErr

struct HostJsonCalls {
  std::uint32_t structSize = sizeof(HostJsonCalls);

  // reply receives the compact answer text (emptied first).
  GSErrCode (*executeJsonCommand)(const char* request, std::size_t length, std::string* reply) = nullptr;
};

GSErrCode HostCallExecuteJsonCommand(std::string_view request, std::string& reply);
