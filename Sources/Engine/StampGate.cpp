/*
 * Decides when a model read may be left out and uses full reads to test that decision: MaySkip
 * only compares, while NoteFullRead checks the stored key and stamp before it replaces them and
 * zeroes skipCount.
 */
#include "Engine/StampGate.h"

namespace Korvane::CadV2 {

bool StampGate::MaySkip(const std::string& key, const std::optional<std::uint64_t>& stamp) const {
  return on && !key.empty() && key == documentKey && projectStamp.has_value() && stamp.has_value() &&
         *projectStamp == *stamp && skipCount < kMaxSkipsInARow;
}

bool StampGate::NoteFullRead(const std::string& key, const std::optional<std::uint64_t>& stamp, bool sameModel) {
  bool turnedOff = false;
  // The same test as MaySkip without the skip limit, so the read forced at skipCount 20 still
  // checks the stamp.
  if (on && !key.empty() && key == documentKey && projectStamp.has_value() && stamp.has_value() &&
      *projectStamp == *stamp && !sameModel) {
    on = false;
    whyOff = "the model changed under project stamp " + std::to_string(*stamp);
    turnedOff = true;
  }
  documentKey = key;
  projectStamp = stamp;
  skipCount = 0;
  return turnedOff;
}

void StampGate::Reset() {
  // on and whyOff are left alone, so a gate that turned off stays off.
  documentKey.clear();
  projectStamp.reset();
  skipCount = 0;
}

std::string StampGate::StatusText(const std::optional<std::uint64_t>& stamp, bool skipped) const {
  if (!on) return "stamp gate off (" + whyOff + ")";
  if (stamp) return "stamp " + std::to_string(*stamp) + (skipped ? " same, read skipped" : " read in full");
  return "stamp unread";
}

}  // namespace Korvane::CadV2
