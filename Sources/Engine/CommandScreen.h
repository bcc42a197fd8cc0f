#pragma once
// Screens the command list of a modelling step or a query against the allow-list before
// anything is sent to the host. Calls nothing in the host; main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/TapirAllowList.h"
#include "Foundation/JsonValue.h"
#include "Protocol/Message.h"
#include "Protocol/ReceiptPayload.h"

namespace Korvane::CadV2 {

struct [[nodiscard]] ScreenVerdict {
  std::string status = "rejected";  // "allowed", "rejected", or "failed" (a query carrying non-reads)
  std::string reasonCode;
  std::string message;
  std::vector<std::string> elementIds;  // canonical GUIDs under elementIdKeys of the one write
  std::vector<std::string> hostIds;     // the same under hostIdKeys
  std::int32_t tapirWrites = 0;
  std::string writeName;
  std::string writeEffect;
  std::int32_t itemCount = 0;
  ScreenSummary screen;
};

ScreenVerdict ScreenCommands(const std::string& kind, const std::vector<HostCommandSpec>& commands,
                             const std::string& tapirVersion);
ScreenVerdict ScreenCommandsWith(const std::string& kind, const std::vector<HostCommandSpec>& commands,
                                 const std::string& tapirVersion, const TapirAllowList& allowList);

ScreenVerdict RejectVerdict(ScreenVerdict& verdict, const std::string& reasonCode, const std::string& message);

// Items of a move or rotate that ask for a copy ("copy" not false), counted through the value.
std::int64_t CountCopyItems(const JsonValue& value);

// GUIDs named as {"guid": ...} under any of the keys, canonical and each once; texts that are
// not GUIDs go to bad as found.
void CollectElementGuids(const JsonValue& value, const std::vector<std::string>& keys, std::vector<std::string>& guids,
                         std::vector<std::string>& bad);

}  // namespace Korvane::CadV2
