#pragma once
// One read of the model's element modification stamps, the host reads behind it, the map of
// hosted elements to their owners, and the result record of the write host's model reads.
// Main thread only: every read calls the host.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Platform/Host/HostTable.h"

namespace Korvane::CadV2 {

// The two host codes that mean the element no longer exists; always passed together.
inline constexpr GSErrCode kElementGoneCode = static_cast<GSErrCode>(0x81060065u);
inline constexpr GSErrCode kElementGoneCode2 = static_cast<GSErrCode>(0x8106012Eu);

struct ModelSnapshot {
  // Element GUID text (upper-case, no braces) -> header modification stamp, 0 when unreadable.
  std::map<std::string, std::uint64_t> stamps;
  std::uint64_t maxStamp = 0;
  double elapsedMs = 0.0;       // only for log lines
  std::uint64_t unreadable = 0;  // header reads that failed with a code other than the gone codes

  // Replaces the content with a fresh read on success; leaves it unchanged on failure.
  [[nodiscard]] bool Read(GSErrCode& hostError);

  // The same model: the same keys with the same stamps; the other fields are not compared.
  bool SameStamps(const ModelSnapshot& other) const { return stamps == other.stamps; }
};

enum class ElementReadState : int { Read = 0, Gone = 1, Error = 2 };

struct ModelStampsRead {
  GSErrCode hostError = 0;
  std::optional<ModelSnapshot> snapshot;
};

// One complete read: the element list, then each element's header.
ModelStampsRead ReadModelStamps();

ElementReadState ClassifyReadError(bool readable, GSErrCode code, GSErrCode goneCode, GSErrCode goneCode2);

// Reads one element's header stamp; a text that is no GUID reads as gone without a host call.
ElementReadState ReadElementStamp(const std::string& guidText, std::uint64_t& stamp, GSErrCode* hostError);

struct HostedElements {
  GSErrCode hostError = 0;
  std::optional<std::map<std::string, std::string>> owners;  // hosted element -> owner; only on success
  std::uint64_t unreadable = 0;
};

// Windows, doors and skylights with the element that hosts each.
HostedElements ReadHostedElements();

// Calls the function at most twice, stopping at the first success.
[[nodiscard]] bool TryTwice(const std::function<bool()>& attempt, int& attempts);

// What a write host model read gives its caller; the model can be taken out once.
struct [[nodiscard]] ModelRead {
  bool ok = false;
  bool hostEditNoted = false;
  GSErrCode hostError = 0;
  std::int64_t readMs = -1;
  ModelSnapshot model;
  bool skipped = false;
  std::optional<std::uint64_t> projectStamp;

  [[nodiscard]] bool TakeSnapshot(ModelSnapshot& out, GSErrCode& outHostError);
};

}  // namespace Korvane::CadV2
