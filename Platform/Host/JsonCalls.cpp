/*
 * Forwards one JSON request to the host and returns its code unchanged.
 */
#include "Platform/Host/JsonCalls.h"

GSErrCode HostCallExecuteJsonCommand(std::string_view request, std::string& reply) {
  // Even NotAvailable leaves reply empty, so request must not view reply's own text.
  reply.clear();
  const HostFunctionTable* table = Platform::CurrentHostTable();
  const HostJsonCalls* json = table ? table->json : nullptr;
  if (json == nullptr || json->executeJsonCommand == nullptr) {
    return HostErr::NotAvailable;
  }
  return json->executeJsonCommand(request.data(), request.size(), &reply);
}
