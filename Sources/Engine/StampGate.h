#pragma once
// Lets a read-only action skip a full model read while the document key and the project's
// modification stamp stay the same, at most 20 reads in a row. It checks itself: a full read
// that finds another model under the same key and stamp turns it off for good.
// One per write host; main thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

class StampGate {
 public:
  static constexpr std::int32_t kMaxSkipsInARow = 20;

  bool MaySkip(const std::string& key, const std::optional<std::uint64_t>& stamp) const;
  // True when the gate turned off now.
  bool NoteFullRead(const std::string& key, const std::optional<std::uint64_t>& stamp, bool sameModel);
  void Reset();
  std::string StatusText(const std::optional<std::uint64_t>& stamp, bool skipped) const;

  bool on = true;
  std::string whyOff;
  std::string documentKey;
  std::optional<std::uint64_t> projectStamp;
  std::int32_t skipCount = 0;
};

}  // namespace Korvane::CadV2
